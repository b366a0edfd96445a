// Showing pixmaps in a window at the display's next vertical refresh with the X Present extension, and
// knowing when the server has let go of each one.
#pragma once

#include <array>
#include <cstdint>

#include <xcb/present.h>
#include <xcb/xcb.h>

namespace x11 {

class DrawingConnection;

// The pixmaps the server may still read, each from its present until the IdleNotify of that present:
// only that event says so. A completion does not: when a flipped window's next present runs as a copy, it
// completes at once while the flipped pixmap is still on screen; on Xwayland a pixmap is idle when the
// compositor lets go of it. A flipping chain has two back pixmaps, so at most two are ever held.
class HeldPixmaps {
 public:
  // Throws DDERR_GENERIC when a third pixmap would be held.
  void presented(xcb_pixmap_t pixmap, uint32_t serial);
  // A Present event of the window: its IdleNotify releases a present's pixmap (the late one of an earlier
  // present of it leaves the later present held), and no other event releases any.
  void take(const xcb_present_generic_event_t& event);
  // A present that failed holds nothing.
  void forget(xcb_pixmap_t pixmap);
  bool held(xcb_pixmap_t pixmap) const;

 private:
  struct Held {
    xcb_pixmap_t pixmap = XCB_NONE;
    uint32_t serial = 0;
  };
  std::array<Held, 2> held_{};
};

class Presenter {
 public:
  // Selects the window's completions and releases on `drawing`, which hands them here.
  Presenter(DrawingConnection& drawing, xcb_window_t window);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Queues `pixmap` for the next refresh; from now on it is held by the server until its IdleNotify.
  void present(xcb_pixmap_t pixmap);

  // Returns once the server has shown the last presented pixmap; throws DDERR_WASSTILLDRAWING when that
  // takes longer than `timeoutMs`, and DirectDrawError naming the X error when the present failed. The wait
  // is a poll of the drawing connection: nothing of the toolkit's runs meanwhile, and a key pressed reaches
  // its window at the caller's next pass of the event loop.
  void waitForCompletion(int timeoutMs);

  // Whether the server may still read `pixmap` (a flip may have made it the scanout buffer), as far as the
  // events read so far tell.
  bool held(xcb_pixmap_t pixmap) const { return held_.held(pixmap); }

  // Returns once `pixmap` is not held; throws DDERR_WASSTILLDRAWING past `timeoutMs`.
  void waitUntilReleased(xcb_pixmap_t pixmap, int timeoutMs);

  // A Present event of this Presenter's event id, from DrawingConnection.
  void take(const xcb_present_generic_event_t& event);

  // The server's stamps of the last present's completion (UST in µs, MSC), its serial and how it was shown;
  // zero before the first.
  struct Completion {
    uint64_t ust = 0;
    uint64_t msc = 0;
    uint32_t serial = 0;
    uint8_t mode = XCB_PRESENT_COMPLETE_MODE_COPY;  // CompleteNotify's mode
  };
  Completion lastCompletion() const { return lastCompletion_; }

 private:
  template <class Done>
  void waitUntil(Done done, int timeoutMs, const char* what);
  // Throws the first error the drawing connection has read.
  void throwFirstError();

  DrawingConnection& drawing_;
  xcb_window_t window_;
  uint32_t eventId_;
  uint32_t serial_ = 0;
  uint32_t completed_ = 0;
  uint32_t presentSequence_ = 0;
  xcb_pixmap_t presented_ = XCB_NONE;
  Completion lastCompletion_;
  HeldPixmaps held_;
};

}  // namespace x11
