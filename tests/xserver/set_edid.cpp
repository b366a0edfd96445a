// Puts an EDID on an output of the test's X server, as a monitor's driver would: set_edid OUTPUT FILE
// [--format 32] [--connector NAME] sets the EDID property (made when missing) from FILE's bytes; set_edid
// OUTPUT --delete takes it off.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

// Ends the process, so callers can use a reply straight after their null check with no else
// branch.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "set_edid: %s\n", why.c_str());
  std::exit(1);
}

// Waits for the server's answer. The 0 is only_if_exists: a name the server doesn't know yet is
// created, so a property can be set before anything else has used its name.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) fail(std::string("InternAtom ") + name);
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

// Asks about one output at a time and stops at the first whose name matches exactly, case
// included; no match ends the program, so callers never get XCB_NONE.
xcb_randr_output_t findOutput(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
  auto* resources = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
  if (resources == nullptr) fail("GetScreenResourcesCurrent");
  // Points into the reply, which therefore has to stay allocated until the loop is done.
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
  xcb_randr_output_t found = XCB_NONE;
  for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources) && found == XCB_NONE; ++i) {
    auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], XCB_CURRENT_TIME), nullptr);
    if (info == nullptr) continue;
    // The name in the reply has no terminating NUL, so its length must be passed.
    const std::string own(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                          static_cast<size_t>(xcb_randr_get_output_info_name_length(info)));
    if (own == name) found = outputs[i];
    std::free(info);
  }
  std::free(resources);
  if (found == XCB_NONE) fail("no output " + name);
  return found;
}

// Takes only cookies of the _checked requests; for others the error would go to the event queue.
// It blocks until the server has handled the request, so main can disconnect right after it
// without losing the change.
void check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what) {
  if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
    std::fprintf(stderr, "set_edid: %s failed: error %d\n", what, error->error_code);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: set_edid OUTPUT FILE [--format 32] [--connector NAME] | set_edid OUTPUT --delete");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) fail("cannot connect to the X server");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_randr_output_t output = findOutput(c, root, argv[1]);
  const xcb_atom_t edid = atom(c, "EDID");
  // Decided before any file is opened, so a file named --delete cannot be given as FILE.
  if (std::string(argv[2]) == "--delete") {
    check(c, xcb_randr_delete_output_property_checked(c, output, edid), "DeleteOutputProperty");
    xcb_disconnect(c);
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) fail(std::string("cannot read ") + argv[2]);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint8_t format = 8;
  // Options are read as name and value pairs from argv[3]; an unknown pair is skipped, as is a
  // last name without a value.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--format") format = static_cast<uint8_t>(std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--connector") {
      // The property's value is itself an atom, hence one unit of 32 bits. It is set inside the
      // loop, so it is in place before the EDID is written.
      const xcb_atom_t value = atom(c, argv[i + 1]);
      check(c, xcb_randr_change_output_property_checked(c, output, atom(c, "ConnectorType"), XCB_ATOM_ATOM, 32,
                                                        XCB_PROP_MODE_REPLACE, 1, &value),
            "ChangeOutputProperty ConnectorType");
    }
  }
  // The request counts units of the format, not bytes: 128 bytes are 128 units at format 8 and 32
  // at format 32. Bytes that don't fill a last unit are not sent.
  const uint32_t units = static_cast<uint32_t>(bytes.size() / (format / 8));
  check(c, xcb_randr_change_output_property_checked(c, output, edid, XCB_ATOM_INTEGER, format, XCB_PROP_MODE_REPLACE,
                                                    units, bytes.data()),
        "ChangeOutputProperty EDID");
  xcb_disconnect(c);
  return 0;
}
