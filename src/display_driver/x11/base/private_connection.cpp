// Opening the driver's own X connection.
#include "display_driver/x11/base/private_connection.h"

#include "display_driver/dd_error.h"

namespace x11 {

// Opens an X connection that the object owns until its destructor disconnects it; a constructor
// that throws must disconnect first, as no destructor runs then.
PrivateConnection::PrivateConnection(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* xcb = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(xcb) != 0) {
    // Even a failed xcb_connect returns an object to release.
    xcb_disconnect(xcb);
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "X11: cannot open a second connection to the display");
  }
  try {
    connection_ = describeConnection(xcb, screenNumber);
  } catch (...) {
    xcb_disconnect(xcb);
    throw;
  }
}

PrivateConnection::~PrivateConnection() { xcb_disconnect(connection_.xcb); }

}  // namespace x11
