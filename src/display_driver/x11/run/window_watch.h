// Watching the exclusive window from a connection of its own: the focus and map changes of the window and
// of the frames around it, RandR's changes of the screen, and the server's time. The toolkit's reader
// thread takes every event of the toolkit's connection, so these are selected and read here instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QSocketNotifier>
#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/base/private_connection.h"
#include "display_driver/x11/modes/screen_layout.h"

namespace x11 {

class WindowWatch {
 public:
  explicit WindowWatch(xcb_window_t window);

  // Whether the window's map state or the input focus may have changed since the last call, by the events
  // read so far.
  bool takeWindowChanged();
  // Whether RandR has reported a change of the screen's configuration since the last call, among the events
  // read so far (catchUp reads what has come, so a frame reads the connection once).
  bool takeScreenChanged();
  // The screen's size and millimetres among every event that has come by now: as the connection's setup
  // gave them, then as each of RandR's screen changes told.
  ScreenSize screenSize();

  // A server timestamp the ICCCM way: a zero-length append to a property of a hidden window of ours, whose
  // PropertyNotify carries the server's time. Events that come before it are read as they come.
  xcb_timestamp_t serverTime();
  // Reads what has come and watches frames new around the window; throws a DirectDrawError for an X error
  // on the connection, or when it is broken.
  void catchUp();
  // The events read so far, counted; the server's time answers do not count.
  uint64_t eventsRead() const { return eventsRead_; }
  // Returns once an event has come since `seen` (a count of eventsRead), or at `deadline`.
  void waitForEventSince(uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  void watchAncestors();
  // Takes every event that has come, without waiting. A broken connection's socket stays readable for good,
  // so the notifier is switched off then, and the next catchUp reports the breakage.
  void readEvents() noexcept;
  void take(const xcb_generic_event_t& event) noexcept;
  bool broken() const { return xcb_connection_has_error(connection_.xcb()) != 0; }

  xcb_window_t window_;
  PrivateConnection connection_;
  xcb_window_t clockWindow_;
  uint8_t randrEvents_ = 0;  // RandR's first event code on the connection, 0 without RandR
  ScreenSize screenSize_;
  bool windowChanged_ = true;
  bool ancestorsMoved_ = false;  // the window or a frame moved in the tree or went away: watched again
  bool screenChanged_ = false;
  xcb_timestamp_t lastTime_ = XCB_CURRENT_TIME;  // of the last PropertyNotify of the hidden window
  bool timeRead_ = false;
  uint64_t eventsRead_ = 0;
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error_;  // the first unexpected error, thrown by catchUp
  // Wakes the toolkit's event loop, which may be waiting for more events, whenever an event comes.
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace x11
