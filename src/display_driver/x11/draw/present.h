// Showing pixmaps in a window at the display's next vertical refresh with the X Present extension, and
// knowing when the server has let go of each one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/present.h>
#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

// Whether the pixmap of the present `heldSerial` is idle once the present `completedSerial` has completed in
// `mode` (XCB_PRESENT_COMPLETE_MODE_*), as the protocol promises without an IdleNotify: a copied pixmap is
// idle once its own present completes; a flipped one, which may still be scanned out, no later than the
// completion of a later present to the window. A skipped one is taken as flipped. Serials wrap around.
constexpr bool idleAfterCompletion(uint32_t heldSerial, uint32_t completedSerial, uint8_t mode) {
  const auto later = static_cast<int32_t>(completedSerial - heldSerial);
  const bool copied = mode == XCB_PRESENT_COMPLETE_MODE_COPY || mode == XCB_PRESENT_COMPLETE_MODE_SUBOPTIMAL_COPY;
  return later > 0 || (later == 0 && copied);
}

// Raw key presses selected on a connection's root for as long as the watch lives. XInput 2.1 sends them to
// every client that selects them, whoever holds the keyboard; only that a key was pressed is used, never
// which. One per connection at a time: the selection is the connection's (DrawingConnection::watchKeys).
class KeyWatch {
 public:
  KeyWatch(xcb_connection_t* xcb, xcb_window_t root, uint8_t opcode);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;
  uint8_t opcode() const { return opcode_; }  // XInput's, which its events carry

 private:
  xcb_void_cookie_t select(uint32_t mask) const;
  xcb_connection_t* xcb_;
  xcb_window_t root_;
  uint8_t opcode_;
};

// XInput's opcode where the server sends raw key presses during another client's grab, else 0; one wait.
uint8_t rawKeysOpcode(xcb_connection_t* xcb);

class Presenter {
 public:
  // `xcb` is the driver's private connection: its events and errors are read here alone, so a wait can
  // have a timeout (the toolkit's connection has its own reader thread). One Presenter waits on it at a
  // time: each takes every event that has come and keeps its own (by event id), so a Presenter of an
  // earlier chain that is still alive never eats the completions of the chain that shows.
  // `keys` wakes the flip's wait when a key is pressed (see `waitForCompletion`); null where the server
  // sends no raw key presses.
  Presenter(xcb_connection_t* xcb, xcb_window_t window, std::shared_ptr<const KeyWatch> keys);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Queues `pixmap` for the next refresh; from now on it is held by the server until its present completes
  // as a copy, or a later present completes.
  void present(xcb_pixmap_t pixmap);

  // Returns once the server has shown the last presented pixmap, or as soon as `abandoned` says the frame
  // no longer matters; throws DDERR_WASSTILLDRAWING when that takes longer than `timeoutMs`, and
  // DirectDrawError naming the X error when the present failed. In a program with an event loop, a key
  // pressed meanwhile is handled at once, through the loop (a key that ends the run need not wait for the
  // completion); the loop's other events wait for the caller's next pass of it, where the server sends
  // raw key presses (XInput 2.1). Without them the whole wait runs the loop. With `keysToWindow` (the
  // window holds the keyboard, so every key goes to it), a raw key press is handed to the window at once
  // as a key press event, before the toolkit has read and translated its own copy.
  void waitForCompletion(int timeoutMs, const std::function<bool()>& abandoned,
                         std::optional<xcb_timestamp_t> keysToWindow = std::nullopt);

  // Whether the server may still read `pixmap` (a flip may have made it the scanout buffer), as far as the
  // events read so far tell.
  bool held(xcb_pixmap_t pixmap) const;

  // Returns once `pixmap` is not held; throws DDERR_WASSTILLDRAWING past `timeoutMs`.
  void waitUntilReleased(xcb_pixmap_t pixmap, int timeoutMs);

 private:
  // A presented pixmap and the serial of its last present, which the completions are compared with.
  struct Held {
    xcb_pixmap_t pixmap = XCB_NONE;
    uint32_t serial = 0;
  };

  // One wait's state. Where the caller runs the application's thread (`handleEvents`), a key pressed sets
  // `inLoop`, and a sleep with `inLoop` set (or without raw key presses) runs the event loop until something
  // happens; `keysToWindow` as for waitForCompletion.
  struct Wait {
    bool handleEvents = false;
    bool inLoop = false;
    std::optional<xcb_timestamp_t> keysToWindow;
  };

  template <class Done>
  void waitUntil(Done done, int timeoutMs, const char* what, std::optional<xcb_timestamp_t> keysToWindow);
  // Sleeps until the connection has something to read (and reads it) or `ms` have passed.
  void sleep(int ms, Wait& wait);
  // Sends the window a key press, when the application has a window with its id; whether it had.
  bool handKeyToWindow() const;
  // Takes what the server has sent, from the socket or only what the connection has read already:
  // Present events are noted, errors are kept for readQueued. Also the notifier's slot, so it throws nothing.
  void takeEvents(bool fromSocket) noexcept;
  // Takes what the connection has read already; the first error kept (of a request sent unchecked) throws.
  void readQueued();
  void takeEvent(const xcb_generic_event_t& event);
  [[noreturn]] void throwError(xcb_generic_error_t* error);
  void release(xcb_pixmap_t pixmap);

  xcb_connection_t* xcb_;
  xcb_window_t window_;
  uint32_t eventId_;
  std::shared_ptr<const KeyWatch> keys_;
  uint8_t presentOpcode_ = 0;
  bool keyPressed_ = false;  // one came since the last sleep
  xcb_timestamp_t lastKeyTime_ = 0;  // of the last raw key press taken
  uint32_t serial_ = 0;
  uint32_t completed_ = 0;
  uint32_t presentSequence_ = 0;
  xcb_pixmap_t presented_ = XCB_NONE;
  // A flipping chain has two back pixmaps, so at most two are ever held.
  std::array<Held, 2> held_{};
  // Wakes the application's event loop when the server sends something, and takes the Present events.
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> deadline_;  // bounds the waits of the event loop
  std::deque<std::unique_ptr<xcb_generic_error_t, FreeDeleter>> errors_;  // read, not yet thrown
};

}  // namespace x11
