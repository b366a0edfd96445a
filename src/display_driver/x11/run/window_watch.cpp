// The exclusive window's watch connection: its selections, the reading of its events, and the server's time.
#include "display_driver/x11/run/window_watch.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <xcb/randr.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

// Keeps a private connection that hears about one window, the frames around it and the screen, and
// turns what it hears into state. Events come in through readEvents, or through serverTime while
// it waits for its answer; both hand them to take, which records flags, the screen size, the clock
// or an error but sends no request. catchUp then acts on that state: it throws the kept error, or
// walks the window tree again after a move. Reading a change flag clears it, so two callers would
// hide changes from each other.
WindowWatch::WindowWatch(xcb_window_t window)
    : window_(window),
      connection_(toolkitDisplay().c_str()),
      clockWindow_(xcb_generate_id(connection_.xcb())),
      screenSize_(setupScreen(connection_.connection())) {
  xcb_connection_t* xcb = connection_.xcb();
  const xcb_window_t root = connection_.connection().root();
  const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // An input-only window must have depth 0. It stays unmapped and serves just to carry the
  // property that serverTime appends to.
  xcb_create_window(xcb, 0, clockWindow_, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_EVENT_MASK, &propertyChanges);
  // Event masks are per client: these selections leave the toolkit's own on the same windows alone.
  const uint32_t focusAndMap = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(xcb, window_, XCB_CW_EVENT_MASK, &focusAndMap);
  // Another client's keyboard grab on the root ends with focus events there: a grab of ours may work then.
  const uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(xcb, root, XCB_CW_EVENT_MASK, &focusChanges);
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb, &xcb_randr_id);
  if (randr != nullptr && randr->present != 0) {
    randrEvents_ = randr->first_event;
    xcb_randr_select_input(xcb, root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  // After the selections, so that no change between the two goes unseen.
  watchAncestors();
  xcb_flush(xcb);
  if (QCoreApplication::instance() != nullptr) {
    // The notifier needs a running application object; without one, events are read when a caller
    // asks for them.
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
  }
}

// The flag starts out true, so the first call reports a change and the caller looks at the
// window's state once.
bool WindowWatch::takeWindowChanged() { return std::exchange(windowChanged_, false); }

bool WindowWatch::takeScreenChanged() { return std::exchange(screenChanged_, false); }

ScreenSize WindowWatch::screenSize() {
  readEvents();
  return screenSize_;
}

xcb_timestamp_t WindowWatch::serverTime() {
  xcb_connection_t* xcb = connection_.xcb();
  // Cleared before the request, so that an earlier answer cannot end the loop below; take sets it
  // again when the PropertyNotify comes.
  timeRead_ = false;
  xcb_change_property(xcb, XCB_PROP_MODE_APPEND, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(xcb);
  while (!timeRead_) {
    // Waits without a time limit; null means that the connection broke. Other events met here go
    // through take as well, so their flags are not lost.
    xcb_generic_event_t* event = xcb_wait_for_event(xcb);
    if (event == nullptr) throwBroken("SetCooperativeLevel/X11: reading the server's time");
    const Reply<xcb_generic_event_t> held(event);
    take(*event);
  }
  return lastTime_;
}

// Selects map changes on every window between ours and the root (a window manager's frames): an unmapped
// frame leaves our window mapped but no longer viewable.
void WindowWatch::watchAncestors() {
  // Cleared before the walk, so that a move reported during or after it sets the flag again and
  // catchUp makes another pass.
  ancestorsMoved_ = false;
  windowChanged_ = true;
  xcb_connection_t* xcb = connection_.xcb();
  const uint32_t mapChanges = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_window_t inner = window_;
  // The bound ends the walk after 32 levels even if the tree keeps changing under it.
  for (int depth = 0; depth < 32; ++depth) {
    auto tree = optionalReply(xcb, xcb_query_tree_reply, xcb_query_tree(xcb, inner));
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return;
    inner = tree->parent;
    xcb_change_window_attributes(xcb, inner, XCB_CW_EVENT_MASK, &mapChanges);
  }
}

void WindowWatch::readEvents() noexcept {
  // Null means either that nothing is queued or that the connection broke, which is why broken()
  // is asked after the loop.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.xcb())) {
    take(*event);
    std::free(event);
  }
  if (notifier_ && broken()) notifier_->setEnabled(false);
}

void WindowWatch::take(const xcb_generic_event_t& event) noexcept {
  // The top bit marks an event sent by another client with SendEvent; without the mask, a sent
  // FocusIn would arrive as 137 instead of 9 and match no case.
  const uint8_t type = event.response_type & 0x7f;
  if (type == XCB_PROPERTY_NOTIFY) {
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (property.window == clockWindow_) {
      lastTime_ = property.time;
      timeRead_ = true;
      // Returns before the count below, so that asking for the time does not look like news to
      // waitForEventSince.
      return;
    }
  }
  ++eventsRead_;
  switch (type) {
    // Type 0 is an X error: requests sent unchecked have their failures delivered among the
    // events.
    case 0: {
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      // A frame that went away between finding it and selecting its events: the tree is read again.
      if (error.error_code == XCB_WINDOW && error.major_code == XCB_CHANGE_WINDOW_ATTRIBUTES) {
        ancestorsMoved_ = true;
        return;
      }
      if (!error_) {
        // A copy, because the event belongs to the caller, which frees it once take returns. Later
        // errors are dropped while this one is kept.
        auto* copy = static_cast<xcb_generic_error_t*>(std::malloc(sizeof(xcb_generic_error_t)));
        if (copy != nullptr) std::memcpy(copy, &error, sizeof(xcb_generic_error_t));
        error_.reset(copy);
      }
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
      windowChanged_ = true;
      return;
    case XCB_REPARENT_NOTIFY:
    case XCB_DESTROY_NOTIFY:
      windowChanged_ = true;
      ancestorsMoved_ = true;
      return;
    default:
      break;
  }
  // The base is 0 without RandR, and the sums below would then stand for core codes.
  if (randrEvents_ == 0) return;
  if (type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
    screenSize_ = changedScreen(reinterpret_cast<const xcb_randr_screen_change_notify_event_t&>(event));
    screenChanged_ = true;
  } else if (type == randrEvents_ + XCB_RANDR_NOTIFY) {
    // Covers the CRTC and output changes, which share this one code; they leave screenSize_ as it
    // is.
    screenChanged_ = true;
  }
}

void WindowWatch::catchUp() {
  readEvents();
  if (error_ || broken()) {
    const std::string what = "SetCooperativeLevel/X11: watching window " + std::to_string(window_);
    // release() empties error_, so the same error is not reported by the next call.
    if (error_) throwIfError(connection_.xcb(), error_.release(), dd::DDERR_GENERIC, what);
    throwBroken(what);
  }
  // Selecting events on a frame can fail, or the window can move again meanwhile; both show up in
  // the events read here, and the loop runs until a pass brings neither.
  while (ancestorsMoved_) {
    watchAncestors();
    xcb_flush(connection_.xcb());
    readEvents();
  }
}

void WindowWatch::waitForEventSince(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  // Comes before the poll, because events that xcb has already taken off the socket would not make
  // it readable.
  catchUp();
  if (eventsRead_ != seen) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return;
  // The cast above rounds down, so 1 is added: with 4.7 ms left, left is 4 and the poll waits up
  // to 5. Nothing is read here; the event is counted by the next read.
  pollfd fd{xcb_get_file_descriptor(connection_.xcb()), POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(left) + 1);
}

}  // namespace x11
