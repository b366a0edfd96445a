// Taking the screen for one window: it covers the primary output, stays on top and holds the keyboard;
// and giving all of it back.
#pragma once

#include <xcb/xcb.h>

#include "display_driver/x11/connection.h"
#include "display_driver/x11/mode_set.h"
#include "display_driver/x11/private_connection.h"

namespace x11 {

struct WindowFocus {
  bool viewable = false;
  bool focused = false;  // the input focus is on the window or inside it
};

class ExclusiveWindow {
 public:
  // `connection` is the toolkit's, so that the grabbed keys reach the toolkit's window.
  ExclusiveWindow(const Connection& connection, xcb_window_t window);

  // Places the window over `rect`, on top of every other, in the full-screen state where a window manager runs.
  void cover(const ScreenRect& rect);
  // Input focus to the window, and the keyboard grabbed for it; throws when the grab cannot be had.
  void takeKeyboard();
  // Ungrabs the keyboard and leaves the full-screen state.
  void release();
  // While another program has the screen: the keyboard free, and our window minimised where a window
  // manager runs, else under the others.
  void stepAside();

  WindowFocus focus() const;
  xcb_window_t window() const { return window_; }

 private:
  void setFullScreenState(bool on);
  void waitUntilViewable();
  xcb_timestamp_t serverTime();

  const Connection& connection_;
  xcb_window_t window_;
  bool windowManager_;  // one runs, and manages this window
  bool bypass_;         // the window is override-redirect
  bool grabCountsAsFocus_ = false;  // it is, under a window manager that may take the focus from it
  bool keyboardHeld_ = false;
  // Where the server's time is read: a connection of our own with a hidden window on it.
  PrivateConnection clock_;
  xcb_window_t clockWindow_;
};

// Whether a window manager that follows EWMH runs on the screen.
bool hasWindowManager(const Connection& connection);

}  // namespace x11
