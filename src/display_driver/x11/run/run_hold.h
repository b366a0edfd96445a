// What a test run holds of the display besides its window, the keyboard and the mode: the display's one
// test run, an X selection owned for the run's length, and the screen saver and DPMS suspended. Both are
// the server's per-client state: a program that dies gives them back with its connection.
#pragma once

#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

class RunHold {
 public:
  // Throws DDERR_EXCLUSIVEMODEALREADYSET, holding nothing, while another program's run holds the display.
  explicit RunHold(const Connection& connection);
  // Gives both back; nothing waits for the server.
  ~RunHold();
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;

 private:
  const Connection& connection_;
  xcb_window_t owner_ = XCB_NONE;  // the selection's owner, an unmapped window of ours
  bool suspended_ = false;
};

}  // namespace x11
