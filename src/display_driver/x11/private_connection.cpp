// Opening the driver's own X connection and checking RandR on it.
#include "display_driver/x11/private_connection.h"

#include <xcb/randr.h>

#include "display_driver/directdraw.h"

namespace x11 {

PrivateConnection::PrivateConnection() {
  int screenNumber = 0;
  connection_.xcb = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection_.xcb) != 0) {
    // xcb_connect returns an object even on failure, and it must be freed here because the
    // destructor does not run when the constructor throws.
    xcb_disconnect(connection_.xcb);
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "X11: cannot open a second connection to the display");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_.xcb));
  // Screen 2 is reached after two steps; if the list ends first, rem is 0 and the first screen is
  // taken.
  for (int i = 0; it.rem > 0 && i < screenNumber; ++i) xcb_screen_next(&it);
  connection_.screen = it.rem > 0 ? it.data : xcb_setup_roots_iterator(xcb_get_setup(connection_.xcb)).data;
  connection_.screenNumber = screenNumber;
  Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(connection_.xcb, xcb_randr_query_version(connection_.xcb, 1, 6), nullptr));
  // Without a reply the version fields stay as they were and construction still succeeds.
  if (version) {
    connection_.randrMajor = version->major_version;
    connection_.randrMinor = version->minor_version;
  }
}

// This also frees the setup data that connection_.screen points into.
PrivateConnection::~PrivateConnection() { xcb_disconnect(connection_.xcb); }

}  // namespace x11
