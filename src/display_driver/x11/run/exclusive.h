// Taking the screen for one window: it covers the primary output, stays on top and holds the keyboard;
// and giving all of it back. What it needs to know of the window (shown, focused) and of the screen's
// configuration it learns from events on a connection of its own, and asks the server again only after one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QSocketNotifier>
#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/mode_set.h"
#include "display_driver/x11/base/private_connection.h"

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

  // The window's state as the events read so far tell; no request unless one of them changed it.
  WindowFocus focus();
  // Whether RandR has reported a change of the screen's configuration since the last call, among the
  // events taken so far (focus() takes what has come, so a frame reads the connection once).
  bool screenChanged();
  // The same among every event that has come by now.
  bool screenChangedNow();
  xcb_window_t window() const { return window_; }

 private:
  void setFullScreenState(bool on);
  void waitUntilViewable(std::chrono::steady_clock::time_point deadline);
  xcb_timestamp_t serverTime();
  void watchAncestors();
  // Takes every event that has come, without waiting; a change marks the state stale.
  void readEvents() noexcept;
  void take(const xcb_generic_event_t& event) noexcept;
  // Reads what has come and throws an error of the watching connection; watches new ancestors.
  void catchUp();
  // Returns once an event has come since `seen` (a count of events taken), or at `deadline`.
  void waitForEventSince(uint64_t seen, std::chrono::steady_clock::time_point deadline);
  WindowFocus queryFocus() const;

  // The atoms of the requests to the window manager, interned once for the run.
  struct Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t fullScreen = XCB_ATOM_NONE;
    xcb_atom_t changeState = XCB_ATOM_NONE;
  };

  const Connection& connection_;
  xcb_window_t window_;
  bool windowManager_ = false;  // one runs, and manages this window
  bool bypass_ = false;         // the window is override-redirect
  Atoms atoms_;
  bool grabCountsAsFocus_ = false;  // it is, under a window manager that may take the focus from it
  bool keyboardHeld_ = false;
  // A connection of our own: the window's, its ancestors' and RandR's events come here (the toolkit's reader
  // takes every event of the toolkit's connection), and the server's time, from a hidden window on it.
  PrivateConnection watch_;
  xcb_window_t clockWindow_;
  uint8_t randrEvents_ = 0;  // RandR's first event code on that connection, 0 without RandR
  bool stale_ = true;                    // an event has changed what `focus_` says
  bool rewatch_ = false;                 // the window or an ancestor moved in the tree, or went away
  bool screenChanged_ = false;
  xcb_timestamp_t lastTime_ = XCB_CURRENT_TIME;  // of the last PropertyNotify of the hidden window
  bool timeRead_ = false;
  uint64_t eventsTaken_ = 0;
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error_;  // the first unexpected error, thrown by the next call
  WindowFocus focus_;
  // Wakes the toolkit's event loop, which may be waiting for more events, whenever an event comes.
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace x11
