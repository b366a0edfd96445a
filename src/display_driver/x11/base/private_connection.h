// A connection to the X server of the driver's own, beside the toolkit's: for drawing and presenting,
// and for restoring the desktop mode when the toolkit's connection cannot be used.
#pragma once

#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

class PrivateConnection {
 public:
  // Connects to `display` as xcb_connect names it ("host:display.screen"; null for the one DISPLAY names):
  // beside the toolkit's connection, toolkitDisplay().
  explicit PrivateConnection(const char* display);
  ~PrivateConnection();
  PrivateConnection(const PrivateConnection&) = delete;
  PrivateConnection& operator=(const PrivateConnection&) = delete;

  const Connection& connection() const { return connection_; }
  xcb_connection_t* xcb() const { return connection_.xcb; }

 private:
  Connection connection_;
};

}  // namespace x11
