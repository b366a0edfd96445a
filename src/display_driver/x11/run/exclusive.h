// Taking the screen for one window: it covers the primary output, stays on top and holds the keyboard;
// and giving all of it back. What it needs to know of the window (shown, focused) and of the screen's
// configuration its WindowWatch learns from events, and it asks the server again only after one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

#include "display_driver/display_hold.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/mode_set.h"
#include "display_driver/x11/run/window_watch.h"

namespace x11 {

struct WindowFocus {
  bool viewable = false;
  bool focused = false;  // the input focus is on the window or inside it
  bool onNoWindow = false;  // the input focus is on no window (None or PointerRoot)
};

class ExclusiveWindow {
 public:
  // `connection` is the toolkit's, so that the grabbed keys reach the toolkit's window. On `xwayland` the
  // compositor decides the input focus (see focus()).
  ExclusiveWindow(const Connection& connection, xcb_window_t window, bool xwayland = false);

  // Places the window over `rect`, on top of every other, in the full-screen state where a window manager runs.
  void cover(const ScreenRect& rect);
  // Input focus to the window, and the keyboard grabbed for it; throws when the grab cannot be had.
  void takeKeyboard();
  // Ungrabs the keyboard and leaves the full-screen state.
  void release();
  // While another program has the screen: the keyboard free, and our window minimised where a window
  // manager runs, else under the others.
  void stepAside();
  // After `stepAside`, the window shown again (no longer minimised), for `cover` and `takeKeyboard`.
  void showAgain();

  // The window's state as the events read so far tell; no request unless one of them changed it.
  WindowFocus focus();
  // RandR's changes of the screen, as WindowWatch::takeScreenChanged tells them.
  bool screenChanged() { return watch_.takeScreenChanged(); }
  // The screen's size and millimetres now, as WindowWatch::screenSize tells them.
  ScreenSize screenSize() { return watch_.screenSize(); }
  xcb_window_t window() const { return window_; }

 private:
  void setFullScreenState(bool on);
  void waitUntilViewable(std::chrono::steady_clock::time_point deadline);
  WindowFocus queryFocus() const;

  // The atoms of the requests to the window manager, interned once for the run.
  struct Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t fullScreen = XCB_ATOM_NONE;
    xcb_atom_t changeState = XCB_ATOM_NONE;
  };

  const Connection& connection_;
  xcb_window_t window_;
  WindowWatch watch_;
  bool windowManager_ = false;  // one runs, and manages this window
  bool bypass_ = false;         // the window is override-redirect
  Atoms atoms_;
  bool grabCountsAsFocus_ = false;  // it is, under a window manager that may take the focus from it
  bool xwayland_ = false;
  bool keyboardHeld_ = false;
  std::optional<dd::DisplayHold> keyboardHold_;  // while the grab is ours; output waits meanwhile
  bool focusKnown_ = false;  // `focus_` holds: no change of ours since, nor an event of the watch
  WindowFocus focus_;
};

}  // namespace x11
