// Present with one frame in flight: the pixmap is queued for the next refresh, and its CompleteNotify, the
// IdleNotify events that release pixmaps and the errors of the connection are awaited on the drawing
// connection's socket, never longer than the caller allows.
#include "display_driver/x11/draw/present.h"

#include <chrono>
#include <string>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/draw/drawing_connection.h"

namespace x11 {

void HeldPixmaps::presented(xcb_pixmap_t pixmap, uint32_t serial) {
  Held* slot = nullptr;
  for (Held& h : held_) {
    if (h.pixmap == pixmap || (slot == nullptr && h.pixmap == XCB_NONE)) slot = &h;
    if (h.pixmap == pixmap) break;
  }
  if (slot == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_GENERIC, "Flip/Present: a third pixmap presented while two are held");
  }
  *slot = Held{pixmap, serial};
}

void HeldPixmaps::take(const xcb_present_generic_event_t& event) {
  if (event.evtype != XCB_PRESENT_EVENT_IDLE_NOTIFY) return;
  const auto& idle = reinterpret_cast<const xcb_present_idle_notify_event_t&>(event);
  for (Held& h : held_) {
    if (h.pixmap == idle.pixmap && h.serial == idle.serial) h = Held{};
  }
}

void HeldPixmaps::forget(xcb_pixmap_t pixmap) {
  for (Held& h : held_) {
    if (h.pixmap == pixmap) h = Held{};
  }
}

bool HeldPixmaps::held(xcb_pixmap_t pixmap) const {
  for (const Held& h : held_) {
    if (h.pixmap == pixmap) return true;
  }
  return false;
}

Presenter::Presenter(DrawingConnection& drawing, xcb_window_t window)
    : drawing_(drawing), window_(window), eventId_(xcb_generate_id(drawing.xcb())) {
  xcb_connection_t* c = drawing_.xcb();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "Flip/Present: the X server has no Present extension");
  }
  // Both asked at once: the version's reply answers the selection too.
  const auto version = xcb_present_query_version(c, 1, 2);
  const uint32_t mask = XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY;
  PendingReply selection(c, xcb_present_select_input_checked(c, eventId_, window_, mask));
  checkedReply(c, xcb_present_query_version_reply, version, dd::DDERR_UNSUPPORTED, "Flip/Present: QueryVersion");
  throwIfError(c, xcb_request_check(c, selection.take()), dd::DDERR_INVALIDOBJECT,
               "Flip/Present: SelectInput on window " + std::to_string(window_));
  drawing_.join(eventId_, this);
}

Presenter::~Presenter() {
  drawing_.leave(eventId_);
  // Selecting nothing frees the server's event context; when the window is gone that fails, and is of no interest.
  xcb_discard_reply(drawing_.xcb(), xcb_present_select_input_checked(drawing_.xcb(), eventId_, window_,
                                                                     XCB_PRESENT_EVENT_MASK_NO_EVENT)
                                        .sequence);
  xcb_flush(drawing_.xcb());
}

void Presenter::present(xcb_pixmap_t pixmap) {
  held_.presented(pixmap, serial_ + 1);
  ++serial_;
  presented_ = pixmap;
  // Target 0 with divisor 0: the next vertical refresh. The window's first frame replaces the blank the
  // window showed until now: it goes up at once, a refresh sooner, where a tear could show only that blank
  // beneath (and a real monitor is still taking up the new mode); every later frame waits for its refresh.
  const uint32_t options = serial_ == 1 ? XCB_PRESENT_OPTION_ASYNC : XCB_PRESENT_OPTION_NONE;
  xcb_connection_t* c = drawing_.xcb();
  presentSequence_ = xcb_present_pixmap(c, window_, pixmap, serial_, XCB_NONE, XCB_NONE, 0, 0, XCB_NONE, XCB_NONE,
                                        XCB_NONE, options, 0, 0, 0, 0, nullptr)
                         .sequence;
  xcb_flush(c);
}

void Presenter::waitForCompletion(int timeoutMs) {
  waitUntil([this] { return completed_ == serial_; }, timeoutMs, "no completion");
}

void Presenter::waitUntilReleased(xcb_pixmap_t pixmap, int timeoutMs) {
  waitUntil([this, pixmap] { return !held(pixmap); }, timeoutMs, "the server has not released the next buffer");
}

template <class Done>
void Presenter::waitUntil(Done done, int timeoutMs, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Only what has been read: the socket itself is read when it is readable, below. A reply awaited
    // meanwhile on this connection has queued what came before it.
    drawing_.takeEvents();
    throwFirstError();
    if (done()) return;
    if (xcb_connection_has_error(drawing_.xcb()) != 0) throwBroken("Flip/Present");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A late event carries an old serial and is ignored, so the next flip does not wait for this one.
      throw dd::DirectDrawError(dd::DDERR_WASSTILLDRAWING,
                                std::string("Flip/Present: ") + what + " within " + std::to_string(timeoutMs) + " ms");
    }
    drawing_.waitForEvents(static_cast<int>(left.count()) + 1);
  }
}

void Presenter::take(const xcb_present_generic_event_t& event) {
  held_.take(event);
  if (event.evtype != XCB_PRESENT_EVENT_COMPLETE_NOTIFY) return;
  const auto& complete = reinterpret_cast<const xcb_present_complete_notify_event_t&>(event);
  // Only the last present's completion ends the wait: an earlier one that timed out may be reported after it.
  if (complete.kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP && complete.window == window_ && complete.serial == serial_) {
    completed_ = serial_;
    lastCompletion_ = Completion{complete.ust, complete.msc, complete.serial, complete.mode};
  }
}

// The error answers the last PresentPixmap (the window or the pixmap is gone), or an earlier request sent
// unchecked: a copy or a composite of this frame.
void Presenter::throwFirstError() {
  xcb_generic_error_t* error = drawing_.takeError().release();
  if (error == nullptr) return;
  if (error->full_sequence == presentSequence_) {
    // A present that failed shows nothing and holds nothing.
    held_.forget(presented_);
    completed_ = serial_;
    throwIfError(drawing_.xcb(), error, dd::DDERR_GENERIC, "Flip/Present of pixmap " + std::to_string(presented_));
  }
  throwIfError(drawing_.xcb(), error, dd::DDERR_GENERIC, "Flip/X11: an earlier drawing request");
}

}  // namespace x11
