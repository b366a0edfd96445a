// Showing a pixmap in a window at the display's next vertical refresh with the X Present extension.
#pragma once

#include <cstdint>

#include <xcb/present.h>
#include <xcb/xcb.h>

namespace x11 {

class Presenter {
 public:
  // `xcb` is the driver's private connection: its events are read here alone, so a wait can have a timeout
  // (the toolkit's connection has its own reader thread and xcb_wait_for_special_event none).
  Presenter(xcb_connection_t* xcb, xcb_window_t window);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Presents `pixmap` at the next refresh and returns once the server has shown it; throws
  // DDERR_WASSTILLDRAWING when that takes longer than `timeoutMs`.
  void presentAndWait(xcb_pixmap_t pixmap, int timeoutMs);

  uint64_t lastMsc() const { return lastMsc_; }

 private:
  bool takeCompletion();

  xcb_connection_t* xcb_;
  xcb_window_t window_;
  uint32_t eventId_;
  xcb_special_event_t* events_ = nullptr;
  uint32_t serial_ = 0;
  uint64_t lastMsc_ = 0;
};

}  // namespace x11
