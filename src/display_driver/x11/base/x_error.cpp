// X error and request names: the core protocol's, and those of the extensions the driver uses.
#include "display_driver/x11/base/x_error.h"

#include <array>
#include <string_view>

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xfixes.h>

#include "display_driver/dd_error.h"

namespace x11 {

namespace {

// Turns X errors into readable text and into a DirectDrawError. throwIfError takes the outcome of
// a request and, on an error, has describeError join what errorName and requestName find in the
// constant tables below. Core numbers are fixed by the protocol, while an extension's error base
// and major opcode are assigned by the server, so those are asked of the connection the error came
// from. A number missing from the tables is printed as digits, so a gap in them costs only
// readability.
constexpr std::array<std::string_view, 18> kCoreErrors{
    "Success",  "BadRequest", "BadValue",  "BadWindow", "BadPixmap",         "BadAtom",
    "BadCursor", "BadFont",   "BadMatch",  "BadDrawable", "BadAccess",       "BadAlloc",
    "BadColor", "BadGC",      "BadIDChoice", "BadName", "BadLength",         "BadImplementation"};

// The request numbers listed have gaps, so these tables are searched by number and not indexed
// like the error names.
struct Named {
  unsigned number;
  std::string_view name;
};

// The core requests the driver makes, by major opcode.
constexpr std::array<Named, 24> kCoreRequests{{{2, "ChangeWindowAttributes"},
                                               {3, "GetWindowAttributes"},
                                               {8, "MapWindow"},
                                               {10, "UnmapWindow"},
                                               {12, "ConfigureWindow"},
                                               {14, "GetGeometry"},
                                               {15, "QueryTree"},
                                               {16, "InternAtom"},
                                               {18, "ChangeProperty"},
                                               {20, "GetProperty"},
                                               {25, "SendEvent"},
                                               {31, "GrabKeyboard"},
                                               {32, "UngrabKeyboard"},
                                               {36, "GrabServer"},
                                               {37, "UngrabServer"},
                                               {42, "SetInputFocus"},
                                               {43, "GetInputFocus"},
                                               {53, "CreatePixmap"},
                                               {54, "FreePixmap"},
                                               {55, "CreateGC"},
                                               {56, "ChangeGC"},
                                               {62, "CopyArea"},
                                               {70, "PolyFillRectangle"},
                                               {72, "PutImage"}}};

// Keyed by minor opcode, as are the two tables below: the extension fixes that number, while its
// major opcode is known only at run time.
constexpr std::array<Named, 16> kRandrRequests{{{0, "RRQueryVersion"},
                                                {5, "RRGetScreenInfo"},
                                                {6, "RRGetScreenSizeRange"},
                                                {7, "RRSetScreenSize"},
                                                {8, "RRGetScreenResources"},
                                                {9, "RRGetOutputInfo"},
                                                {16, "RRCreateMode"},
                                                {18, "RRAddOutputMode"},
                                                {20, "RRGetCrtcInfo"},
                                                {21, "RRSetCrtcConfig"},
                                                {22, "RRGetCrtcGammaSize"},
                                                {25, "RRGetScreenResourcesCurrent"},
                                                {26, "RRSetCrtcTransform"},
                                                {27, "RRGetCrtcTransform"},
                                                {30, "RRSetOutputPrimary"},
                                                {31, "RRGetOutputPrimary"}}};

constexpr std::array<Named, 5> kPresentRequests{{{0, "PresentQueryVersion"},
                                                 {1, "PresentPixmap"},
                                                 {2, "PresentNotifyMSC"},
                                                 {3, "PresentSelectInput"},
                                                 {4, "PresentQueryCapabilities"}}};

constexpr std::array<Named, 6> kRenderRequests{{{0, "RenderQueryVersion"},
                                                {1, "RenderQueryPictFormats"},
                                                {4, "RenderCreatePicture"},
                                                {7, "RenderFreePicture"},
                                                {8, "RenderComposite"},
                                                {26, "RenderFillRectangles"}}};

// Empty when the number is not listed, which callers take as "no name". The view points at a
// string literal, so it may outlive the call.
template <size_t N>
std::string_view lookup(const std::array<Named, N>& table, unsigned number) {
  for (const Named& entry : table) {
    if (entry.number == number) return entry.name;
  }
  return {};
}

// Folds "no data" and "not present" into null. The reply belongs to xcb's cache and must not be
// freed; the first query for an extension may wait for the server.
const xcb_query_extension_reply_t* extension(xcb_connection_t* xcb, xcb_extension_t* id) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(xcb, id);
  return ext != nullptr && ext->present != 0 ? ext : nullptr;
}

// An extension's errors, numbered from the first error code the server gave it.
std::string_view extensionError(xcb_connection_t* xcb, uint8_t code) {
  struct Errors {
    xcb_extension_t* id;
    // Sized for the longest list, RENDER's; shorter lists are padded with empty names, which the
    // search below skips.
    std::array<std::string_view, 5> names;
  };
  const std::array<Errors, 3> known{{
      {&xcb_randr_id, {"BadRROutput", "BadRRCrtc", "BadRRMode", "BadRRProvider", {}}},
      {&xcb_render_id, {"BadPictFormat", "BadPicture", "BadPictOp", "BadGlyphSet", "BadGlyph"}},
      {&xcb_xfixes_id, {"BadRegion", {}, {}, {}, {}}},
  }};
  for (const Errors& errors : known) {
    const xcb_query_extension_reply_t* ext = extension(xcb, errors.id);
    if (ext == nullptr || code < ext->first_error) continue;
    const unsigned index = code - ext->first_error;
    // A code beyond this extension's names may belong to a later one, so the search goes on. With
    // RandR's base at 140 and RENDER's at 150, code 151 is index 11 for RandR, out of range, then
    // index 1 for RENDER: BadPicture.
    if (index < errors.names.size() && !errors.names[index].empty()) return errors.names[index];
  }
  return {};
}

}  // namespace

std::string errorName(xcb_connection_t* xcb, const xcb_generic_error_t& error) {
  // The code is the index, so the order of the table matters: code 3 gives BadWindow. Codes from
  // 18 up go to the extensions.
  if (error.error_code < kCoreErrors.size()) return std::string(kCoreErrors[error.error_code]);
  const std::string_view name = extensionError(xcb, error.error_code);
  return name.empty() ? "error " + std::to_string(error.error_code) : std::string(name);
}

std::string requestName(xcb_connection_t* xcb, const xcb_generic_error_t& error) {
  std::string_view name;
  // The protocol keeps major opcodes from 128 up for extensions; below that the major opcode alone
  // names the request.
  if (error.major_code < 128) {
    name = lookup(kCoreRequests, error.major_code);
  } else {
    struct Extension {
      xcb_extension_t* id;
      // The tables differ in length and so in type; a captureless lambda for each gives them one
      // common function pointer type.
      std::string_view (*name)(unsigned);
    };
    const std::array<Extension, 3> known{{
        {&xcb_randr_id, [](unsigned minor) { return lookup(kRandrRequests, minor); }},
        {&xcb_present_id, [](unsigned minor) { return lookup(kPresentRequests, minor); }},
        {&xcb_render_id, [](unsigned minor) { return lookup(kRenderRequests, minor); }},
    }};
    for (const Extension& e : known) {
      const xcb_query_extension_reply_t* ext = extension(xcb, e.id);
      // The server gives each extension its own major opcode, so at most one entry matches and the
      // loop needs no break.
      if (ext != nullptr && ext->major_opcode == error.major_code) name = e.name(error.minor_code);
    }
  }
  if (!name.empty()) return std::string(name);
  // Both numbers are kept, so the request can still be looked up by hand: major 140 with an
  // unlisted minor 33 reads "request 140.33".
  return "request " + std::to_string(error.major_code) + "." + std::to_string(error.minor_code);
}

// Reads like "BadMatch in RRSetCrtcConfig".
std::string describeError(xcb_connection_t* xcb, const xcb_generic_error_t& error) {
  return errorName(xcb, error) + " in " + requestName(xcb, error);
}

// Has a fixed error code, so a lost connection is reported alike whichever request noticed it.
void throwBroken(const std::string& what) {
  throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, what + " failed: the connection to the X server is broken");
}

// Takes ownership of `error`, which must come from xcb's malloc and not be used by the caller
// afterwards. `code` applies only to an error the server reported; a broken connection gets
// throwBroken's code instead.
void throwIfError(xcb_connection_t* xcb, xcb_generic_error_t* error, int32_t code, const std::string& what) {
  if (error == nullptr) {
    // xcb hands back a null error both for success and for a connection that died before the
    // answer came; without this check the second would pass for success.
    if (xcb_connection_has_error(xcb) != 0) throwBroken(what);
    return;
  }
  // Built before the free, since it reads the error's fields.
  const std::string description = describeError(xcb, *error);
  std::free(error);
  throw dd::DirectDrawError(code, what + " failed: " + description);
}

}  // namespace x11
