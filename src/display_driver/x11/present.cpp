// Present with one frame in flight: the pixmap is queued for the next refresh and CompleteNotify is
// awaited with poll() on the private connection's socket, never longer than the caller allows.
#include "display_driver/x11/present.h"

#include <poll.h>

#include <chrono>
#include <string>

#include "display_driver/directdraw.h"
#include "display_driver/x11/connection.h"

namespace x11 {

Presenter::Presenter(xcb_connection_t* xcb, xcb_window_t window)
    : xcb_(xcb), window_(window), eventId_(xcb_generate_id(xcb)) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(xcb_, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "Flip/Present: the X server has no Present extension");
  }
  Reply<xcb_present_query_version_reply_t> version(
      xcb_present_query_version_reply(xcb_, xcb_present_query_version(xcb_, 1, 2), nullptr));
  if (!version) throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "Flip/Present: the version query failed");
  events_ = xcb_register_for_special_xge(xcb_, &xcb_present_id, eventId_, nullptr);
  xcb_present_select_input(xcb_, eventId_, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_flush(xcb_);
}

Presenter::~Presenter() {
  // Selecting nothing frees the server's event context (an error, ignored, if the window is gone).
  xcb_present_select_input(xcb_, eventId_, window_, XCB_PRESENT_EVENT_MASK_NO_EVENT);
  xcb_flush(xcb_);
  xcb_unregister_for_special_event(xcb_, events_);
}

// Takes queued Present events; true once the completion of the current serial is among them.
bool Presenter::takeCompletion() {
  bool done = false;
  while (xcb_generic_event_t* event = xcb_poll_for_special_event(xcb_, events_)) {
    auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    if (complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
        complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP && complete->serial == serial_) {
      lastMsc_ = complete->msc;
      done = true;
    }
    std::free(event);
  }
  return done;
}

void Presenter::presentAndWait(xcb_pixmap_t pixmap, int timeoutMs) {
  ++serial_;
  // Target 0 with divisor 0: the next vertical refresh.
  xcb_present_pixmap(xcb_, window_, pixmap, serial_, XCB_NONE, XCB_NONE, 0, 0, XCB_NONE, XCB_NONE, XCB_NONE,
                     XCB_PRESENT_OPTION_NONE, 0, 0, 0, 0, nullptr);
  xcb_flush(xcb_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Errors and other events of this connection are of no use to anyone: drop them so they do not pile up.
    while (xcb_generic_event_t* other = xcb_poll_for_event(xcb_)) std::free(other);
    if (takeCompletion()) return;
    if (xcb_connection_has_error(xcb_) != 0) {
      throw dd::DirectDrawError(dd::DDERR_GENERIC, "Flip/Present: the connection to the X server is broken");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A late completion carries an old serial and is ignored, so the next flip does not wait for this one.
      throw dd::DirectDrawError(dd::DDERR_WASSTILLDRAWING,
                                "Flip/Present: no completion within " + std::to_string(timeoutMs) + " ms");
    }
    pollfd fd{xcb_get_file_descriptor(xcb_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace x11
