// Reads RandR's EDID and ConnectorType output properties. The EDID is a device's bytes, taken as they are
// (any type) up to kEdidPropertyBytes; what is wrong with it is said, not thrown.
#include "display_driver/x11/modes/monitor_property.h"

#include <cstring>

#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

// Only sends the request, so that both names can be asked before either answer is awaited. The 1
// is InternAtom's only-if-exists flag: looking for a property must not create its name on the
// server.
xcb_intern_atom_cookie_t askExistingAtom(const Connection& c, const char* name) {
  return xcb_intern_atom(c.xcb, 1, static_cast<uint16_t>(std::strlen(name)), name);
}

// A request that failed and a name the server does not know both end as XCB_ATOM_NONE, which
// property() turns into "no property" without asking further.
xcb_atom_t existingAtom(const Connection& c, xcb_intern_atom_cookie_t cookie) {
  const auto reply = optionalReply(c.xcb, xcb_intern_atom_reply, cookie);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// `longs` counts units of four bytes, as the protocol does, whatever format the property has. The
// zeros after the type and after `longs` are the offset, then delete and pending: reading leaves
// the property in place and takes its current value.
Reply<xcb_randr_get_output_property_reply_t> property(const Connection& c, xcb_randr_output_t output,
                                                      xcb_atom_t atom, uint32_t longs) {
  if (atom == XCB_ATOM_NONE) return Reply<xcb_randr_get_output_property_reply_t>(nullptr);
  const auto cookie = xcb_randr_get_output_property(c.xcb, output, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs, 0, 0);
  return optionalReply(c.xcb, xcb_randr_get_output_property_reply, cookie);
}

}  // namespace

OutputProperties readOutputProperties(const Connection& c, xcb_randr_output_t output) {
  const auto edidAtomCookie = askExistingAtom(c, "EDID");
  const auto connectorAtomCookie = askExistingAtom(c, "ConnectorType");
  const xcb_atom_t edidAtom = existingAtom(c, edidAtomCookie);
  const xcb_atom_t connectorAtom = existingAtom(c, connectorAtomCookie);

  OutputProperties properties;
  const auto edid = property(c, output, edidAtom, kEdidPropertyBytes / 4);
  // For a property the output lacks the server sends a reply with type None, not an error, so a
  // reply alone does not prove there is an EDID.
  if (edid && edid->type != XCB_ATOM_NONE) {
    const uint8_t* data = xcb_randr_get_output_property_data(edid.get());
    const int length = xcb_randr_get_output_property_data_length(edid.get());
    if (edid->format != 8) {
      properties.edidProblems.push_back("the EDID property has format " + std::to_string(edid->format) +
                                        ", not 8 (bytes)");
      // Present but empty, so that a caller can tell an unusable property from an output that has
      // none.
      properties.edid.emplace();
    } else {
      properties.edid.emplace(data, data + (length > 0 ? length : 0));
    }
    // 32768 / 4 = 8192 longs were asked for; bytes_after is what lies beyond them. The part
    // already read is kept.
    if (edid->bytes_after > 0) {
      properties.edidProblems.push_back("the EDID property is longer than " + std::to_string(kEdidPropertyBytes) +
                                        " bytes; the rest is not read");
    }
  }
  // One long is enough: the value is a single 32-bit atom.
  const auto connector = property(c, output, connectorAtom, 1);
  if (connector && connector->type == XCB_ATOM_ATOM && connector->format == 32 &&
      xcb_randr_get_output_property_data_length(connector.get()) >= 4) {
    xcb_atom_t value = XCB_ATOM_NONE;
    std::memcpy(&value, xcb_randr_get_output_property_data(connector.get()), sizeof value);
    const auto name = optionalReply(c.xcb, xcb_get_atom_name_reply, xcb_get_atom_name(c.xcb, value));
    if (name) {
      // The name in the reply has no terminating zero, so its length has to be passed along.
      properties.connector.assign(xcb_get_atom_name_name(name.get()),
                                  static_cast<size_t>(xcb_get_atom_name_name_length(name.get())));
    }
  }
  return properties;
}

}  // namespace x11
