// Describing an open X connection: its screen and RandR's version. Apart from the toolkit's code, so
// that the mode watchdog, which has no toolkit, describes its connection the same way.
#include "display_driver/x11/base/connection.h"

#include <xcb/randr.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

xcb_screen_t* screenOf(xcb_connection_t* xcb, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
    if (i == number) return it.data;
  }
  return nullptr;
}

}  // namespace

DescriptionAsked askDescription(xcb_connection_t* xcb, int screenNumber) {
  DescriptionAsked asked;
  Connection& c = asked.connection;
  c.xcb = xcb;
  c.screenNumber = screenNumber;
  // A broken connection answers nothing: its extensions would all look absent.
  if (xcb_connection_has_error(xcb) != 0) throwBroken("X11: describing the display");
  c.screen = screenOf(xcb, screenNumber);
  if (c.screen == nullptr) c.screen = screenOf(xcb, c.screenNumber = 0);
  if (c.screen == nullptr) throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "X11: the display has no screen");
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(xcb, &xcb_randr_id);
  if (ext != nullptr && ext->present != 0) asked.version.emplace(xcb, xcb_randr_query_version(xcb, 1, 6));
  return asked;
}

Connection takeDescription(DescriptionAsked& asked) {
  Connection c = asked.connection;
  if (!asked.version) return c;
  const Reply<xcb_randr_query_version_reply_t> version(
      optionalReply(c.xcb, xcb_randr_query_version_reply, asked.version->take()));
  if (version) {
    c.randrMajor = version->major_version;
    c.randrMinor = version->minor_version;
  } else if (xcb_connection_has_error(c.xcb) != 0) {
    throwBroken("RandR: QueryVersion");
  }
  return c;
}

Connection describeConnection(xcb_connection_t* xcb, int screenNumber) {
  DescriptionAsked asked = askDescription(xcb, screenNumber);
  return takeDescription(asked);
}

}  // namespace x11
