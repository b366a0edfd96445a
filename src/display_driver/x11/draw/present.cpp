// Present with one frame in flight: the pixmap is queued for the next refresh, and its CompleteNotify (which
// also tells which pixmaps the server has let go of) and the errors of the connection are awaited on the
// private connection's socket, never longer than the caller allows; a raw key press (XInput) on the same
// socket is handed to the window that holds the keyboard, or the wait to the toolkit's event loop.
#include "display_driver/x11/draw/present.h"

#include <poll.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <xcb/xinput.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

KeyWatch::KeyWatch(xcb_connection_t* xcb, xcb_window_t root, uint8_t opcode)
    : xcb_(xcb), root_(root), opcode_(opcode) {
  xcb_discard_reply(xcb_, select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS).sequence);
}

KeyWatch::~KeyWatch() { xcb_discard_reply(xcb_, select(0).sequence); }

xcb_void_cookie_t KeyWatch::select(uint32_t mask) const {
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } masks{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
  return xcb_input_xi_select_events_checked(xcb_, root_, 1, &masks.head);
}

// The version comes first: announced by the client, it is what makes the server send raw key presses
// during another client's grab.
uint8_t rawKeysOpcode(xcb_connection_t* xcb) {
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(xcb, &xcb_input_id);
  if (input == nullptr || input->present == 0) return 0;
  const auto version =
      optionalReply(xcb, xcb_input_xi_query_version_reply, xcb_input_xi_query_version(xcb, 2, 1));
  if (!version) return 0;
  const bool sent = version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1);
  return sent ? input->major_opcode : 0;
}

Presenter::Presenter(xcb_connection_t* xcb, xcb_window_t window, std::shared_ptr<const KeyWatch> keys)
    : xcb_(xcb), window_(window), eventId_(xcb_generate_id(xcb)), keys_(std::move(keys)) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(xcb_, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "Flip/Present: the X server has no Present extension");
  }
  presentOpcode_ = ext->major_opcode;
  // Both asked at once: the version's reply answers the selection too.
  const auto version = xcb_present_query_version(xcb_, 1, 2);
  const uint32_t mask = XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY;
  const auto selection = xcb_present_select_input_checked(xcb_, eventId_, window_, mask);
  try {
    checkedReply(xcb_, xcb_present_query_version_reply, version, dd::DDERR_UNSUPPORTED, "Flip/Present: QueryVersion");
  } catch (...) {
    std::free(xcb_request_check(xcb_, selection));
    throw;
  }
  xcb_generic_error_t* error = xcb_request_check(xcb_, selection);
  if (error != nullptr || xcb_connection_has_error(xcb_) != 0) {
    throwIfError(xcb_, error, dd::DDERR_INVALIDOBJECT, "Flip/Present: SelectInput on window " + std::to_string(window_));
  }
}

Presenter::~Presenter() {
  notifier_.reset();
  // Selecting nothing frees the server's event context; when the window is gone that fails, and is of no interest.
  xcb_discard_reply(xcb_, xcb_present_select_input_checked(xcb_, eventId_, window_, XCB_PRESENT_EVENT_MASK_NO_EVENT)
                              .sequence);
  xcb_flush(xcb_);
}

void Presenter::present(xcb_pixmap_t pixmap) {
  Held* slot = nullptr;
  for (Held& h : held_) {
    if (h.pixmap == pixmap || (slot == nullptr && h.pixmap == XCB_NONE)) slot = &h;
    if (h.pixmap == pixmap) break;
  }
  if (slot == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_GENERIC, "Flip/Present: a third pixmap presented while two are held");
  }
  ++serial_;
  *slot = Held{pixmap, serial_};
  presented_ = pixmap;
  // Target 0 with divisor 0: the next vertical refresh. The window's first frame replaces the blank the
  // window showed until now: it goes up at once, a refresh sooner, where a tear could show only that blank
  // beneath (and a real monitor is still taking up the new mode); every later frame waits for its refresh.
  const uint32_t options = serial_ == 1 ? XCB_PRESENT_OPTION_ASYNC : XCB_PRESENT_OPTION_NONE;
  presentSequence_ = xcb_present_pixmap(xcb_, window_, pixmap, serial_, XCB_NONE, XCB_NONE, 0, 0, XCB_NONE, XCB_NONE,
                                        XCB_NONE, options, 0, 0, 0, 0, nullptr)
                         .sequence;
  xcb_flush(xcb_);
}

bool Presenter::held(xcb_pixmap_t pixmap) const {
  for (const Held& h : held_) {
    if (h.pixmap == pixmap) return true;
  }
  return false;
}

void Presenter::waitForCompletion(int timeoutMs, const std::function<bool()>& abandoned,
                                  std::optional<xcb_timestamp_t> keysToWindow) {
  waitUntil([this, &abandoned] { return completed_ == serial_ || abandoned(); }, timeoutMs, "no completion",
            keysToWindow);
}

void Presenter::waitUntilReleased(xcb_pixmap_t pixmap, int timeoutMs) {
  if (!held(pixmap)) return;
  waitUntil([this, pixmap] { return !held(pixmap); }, timeoutMs, "the server has not released the next buffer",
            std::nullopt);
}

template <class Done>
void Presenter::waitUntil(Done done, int timeoutMs, const char* what, std::optional<xcb_timestamp_t> keysToWindow) {
  const QCoreApplication* application = QCoreApplication::instance();
  Wait wait{application != nullptr && application->thread() == QThread::currentThread(), false, keysToWindow};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Only what has been read: the socket itself is read when it is readable, by the sleep. A reply awaited
    // meanwhile on this connection has queued what came before it.
    readQueued();
    if (done()) return;
    if (xcb_connection_has_error(xcb_) != 0) throwBroken(dd::DDERR_GENERIC, "Flip/Present");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A late event carries an old serial and is ignored, so the next flip does not wait for this one.
      throw dd::DirectDrawError(dd::DDERR_WASSTILLDRAWING,
                                std::string("Flip/Present: ") + what + " within " + std::to_string(timeoutMs) + " ms");
    }
    sleep(static_cast<int>(left.count()) + 1, wait);
  }
}

void Presenter::sleep(int ms, Wait& wait) {
  if (wait.handleEvents && !notifier_) {
    // Made once and left on: switching a notifier on and off changes the loop's poll set, which costs the
    // loop a wake-up of its own each time, twice a frame. Whatever the server sends while nobody waits is
    // taken by the notifier itself, so the socket never stays readable to wake the loop again and again.
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { takeEvents(true); });
    deadline_ = std::make_unique<QTimer>();
    deadline_->setSingleShot(true);
    QObject::connect(deadline_.get(), &QTimer::timeout, [] {});
  }
  // A key pressed since the last sleep (taken by the notifier in a pass of the loop, or by the poll below)
  // hands the rest of the wait to the loop, where the toolkit delivers it. While the window holds the
  // keyboard, the key is the window's: it is handed over at once, 0.2 ms before the toolkit's own copy
  // (its reader thread reads that, its thread translates it and offers it to the shortcuts), which the
  // window then takes too. A key from before the grab, queued here since, went to another window; one of
  // the grab's own millisecond may have too, and takes the toolkit's way.
  if (std::exchange(keyPressed_, false)) {
    const bool sinceGrab = wait.keysToWindow && static_cast<int32_t>(lastKeyTime_ - *wait.keysToWindow) > 0;
    if (wait.handleEvents && sinceGrab && handKeyToWindow()) return;
    wait.inLoop = true;
  }
  if (!wait.handleEvents || (keys_ && !wait.inLoop)) {
    // A plain poll: a pass of the toolkit's loop would cost the frame more than the rest of its wait. The
    // loop's other work (timers, posted events) is left to the caller's next pump.
    pollfd fd{xcb_get_file_descriptor(xcb_), POLLIN, 0};
    if (::poll(&fd, 1, ms) > 0) takeEvents(true);  // a key it takes hands the next sleep to the loop
    return;
  }
  // The timer is left running after the wait: the next wait, as long as its own, keeps it instead of
  // starting another (a flip's wait ends with its completion, long before the timer).
  if (!deadline_->isActive() || deadline_->remainingTime() > ms) deadline_->start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool Presenter::handKeyToWindow() const {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Only windows that have their X window already: asking another for its id would make one.
    if (window->handle() == nullptr || window->winId() != window_) continue;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(window, &key);
    return true;
  }
  return false;
}

// One read of the socket at most (xcb reads when nothing is queued; asked again, it would read once more to
// find the socket empty), then what that read queued.
void Presenter::takeEvents(bool fromSocket) noexcept {
  xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(xcb_) : xcb_poll_for_queued_event(xcb_);
  for (; event != nullptr; event = xcb_poll_for_queued_event(xcb_)) {
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(*event);
    if (event->response_type == 0) {
      errors_.emplace_back(reinterpret_cast<xcb_generic_error_t*>(event));
      continue;
    }
    // No core events are selected on this connection (copies make no exposures); a Present event of another
    // Presenter on it (one of an earlier run's chain) carries another event id.
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic.extension == presentOpcode_) takeEvent(*event);
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC && keys_ && generic.extension == keys_->opcode() &&
        generic.event_type == XCB_INPUT_RAW_KEY_PRESS) {
      keyPressed_ = true;
      lastKeyTime_ = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->time;
    }
    std::free(event);
  }
  // A broken connection's socket stays readable for good; the next wait reports the breakage.
  if (notifier_ && xcb_connection_has_error(xcb_) != 0) notifier_->setEnabled(false);
}

void Presenter::readQueued() {
  takeEvents(false);
  if (errors_.empty()) return;
  xcb_generic_error_t* first = errors_.front().release();
  errors_.pop_front();
  throwError(first);
}

void Presenter::takeEvent(const xcb_generic_event_t& event) {
  const auto& generic = reinterpret_cast<const xcb_present_generic_event_t&>(event);
  if (generic.evtype != XCB_PRESENT_EVENT_COMPLETE_NOTIFY || generic.event != eventId_) return;
  const auto& complete = reinterpret_cast<const xcb_present_complete_notify_event_t&>(event);
  if (complete.kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP || complete.window != window_) return;
  // The completion says which pixmaps are idle: no IdleNotify is selected, which would be a second event,
  // and a second wake-up, every frame.
  for (Held& h : held_) {
    if (h.pixmap != XCB_NONE && idleAfterCompletion(h.serial, complete.serial, complete.mode)) h = Held{};
  }
  // Only the last present's completion ends the wait: an earlier one that timed out may be reported after it.
  if (complete.serial == serial_) completed_ = serial_;
}

// The error answers the last PresentPixmap (the window or the pixmap is gone), or an earlier request sent
// unchecked: a copy or a composite of this frame.
void Presenter::throwError(xcb_generic_error_t* error) {
  if (error->full_sequence == presentSequence_) {
    // A present that failed shows nothing and holds nothing.
    release(presented_);
    completed_ = serial_;
    throwIfError(xcb_, error, dd::DDERR_GENERIC, "Flip/Present of pixmap " + std::to_string(presented_));
  }
  throwIfError(xcb_, error, dd::DDERR_GENERIC, "Flip/X11: an earlier drawing request");
  throw dd::DirectDrawError(dd::DDERR_GENERIC, "Flip/X11: an unknown error");  // not reached: the error is set
}

void Presenter::release(xcb_pixmap_t pixmap) {
  for (Held& h : held_) {
    if (h.pixmap == pixmap) h = Held{};
  }
}

}  // namespace x11
