// A request whose reply (or error) has not been taken yet, discarded when its owner leaves without it.
#pragma once

#include <utility>

#include <xcb/xcb.h>

namespace x11 {

template <class Cookie>
void discardReply(xcb_connection_t* xcb, Cookie cookie) {
  xcb_discard_reply(xcb, cookie.sequence);
}

// Taken with `take`; left untaken (an error path that throws first), `Drop` gets rid of the reply, so that
// none stays queued on the connection. A reply that carries files needs a `Drop` that closes them.
template <class Cookie, void (*Drop)(xcb_connection_t*, Cookie) = discardReply<Cookie>>
class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(xcb_connection_t* xcb, Cookie cookie) : xcb_(xcb), cookie_(cookie) {}
  PendingReply(PendingReply&& other) noexcept : xcb_(std::exchange(other.xcb_, nullptr)), cookie_(other.cookie_) {}
  PendingReply& operator=(PendingReply&& other) noexcept {
    if (this != &other) {
      drop();
      xcb_ = std::exchange(other.xcb_, nullptr);
      cookie_ = other.cookie_;
    }
    return *this;
  }
  ~PendingReply() { drop(); }

  // The cookie, whose reply is the caller's to take from now on.
  Cookie take() {
    xcb_ = nullptr;
    return cookie_;
  }

 private:
  void drop() {
    if (xcb_ != nullptr) Drop(std::exchange(xcb_, nullptr), cookie_);
  }

  xcb_connection_t* xcb_ = nullptr;
  Cookie cookie_{};
};

}  // namespace x11
