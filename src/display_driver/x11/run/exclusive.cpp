// The window's side of exclusive mode: background, geometry, stacking, EWMH full-screen state, input focus
// and the keyboard grab, all on the toolkit's connection (the toolkit then sees its own window's new geometry);
// the focus, map and RandR events that say when to look at them again, on a connection of the window's own.
#include "display_driver/x11/run/exclusive.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <xcb/randr.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

// A grab or a map still under way elsewhere settles within this time, or it is an error.
constexpr auto kSettleTime = std::chrono::milliseconds(500);
// ICCCM's WM_STATE value for a minimised window.
constexpr uint32_t kIconicState = 3;

xcb_intern_atom_cookie_t askAtom(const Connection& c, const char* name) {
  return xcb_intern_atom(c.xcb, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atomOf(const Connection& c, xcb_intern_atom_cookie_t cookie) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c.xcb, cookie, nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t windowProperty(const Connection& c, xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c.xcb, xcb_get_property(c.xcb, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return XCB_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool isViewable(const Connection& c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c.xcb, xcb_get_window_attributes(c.xcb, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether `inner` is `outer` or one of its descendants.
bool isInside(const Connection& c, xcb_window_t inner, xcb_window_t outer) {
  for (int depth = 0; depth < 32 && inner != XCB_NONE; ++depth) {
    if (inner == outer) return true;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.xcb, xcb_query_tree(c.xcb, inner), nullptr));
    if (!tree || tree->parent == tree->root) return false;
    inner = tree->parent;
  }
  return false;
}

// A window the window manager does not manage (override-redirect) must get no state requests: weston's
// would act on them for a window it has no frame for.
bool bypassesWindowManager(const Connection& c, xcb_get_window_attributes_cookie_t cookie) {
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c.xcb, cookie, nullptr));
  return attributes && attributes->override_redirect != 0;
}

bool hasWindowManager(const Connection& c, xcb_atom_t check) {
  if (check == XCB_ATOM_NONE) return false;
  const xcb_window_t child = windowProperty(c, c.root(), check);
  return child != XCB_NONE && windowProperty(c, child, check) == child;
}

}  // namespace

ExclusiveWindow::ExclusiveWindow(const Connection& connection, xcb_window_t window)
    : connection_(connection), window_(window), clockWindow_(xcb_generate_id(watch_.xcb())) {
  // The window's kind and every atom of the run, asked together: one wait.
  const auto attributesCookie = xcb_get_window_attributes(connection.xcb, window);
  const auto checkCookie = askAtom(connection, "_NET_SUPPORTING_WM_CHECK");
  const auto bypassCookie = askAtom(connection, "_NET_WM_BYPASS_COMPOSITOR");
  const auto stateCookie = askAtom(connection, "_NET_WM_STATE");
  const auto fullScreenCookie = askAtom(connection, "_NET_WM_STATE_FULLSCREEN");
  const auto changeStateCookie = askAtom(connection, "WM_CHANGE_STATE");
  bypass_ = bypassesWindowManager(connection, attributesCookie);
  const xcb_atom_t check = atomOf(connection, checkCookie);
  const xcb_atom_t bypassCompositor = atomOf(connection, bypassCookie);
  atoms_ = Atoms{atomOf(connection, stateCookie), atomOf(connection, fullScreenCookie),
                 atomOf(connection, changeStateCookie)};
  const bool managerRuns = hasWindowManager(connection, check);
  windowManager_ = managerRuns && !bypass_;
  grabCountsAsFocus_ = managerRuns && bypass_;
  xcb_connection_t* watch = watch_.xcb();
  const xcb_window_t root = watch_.connection().root();
  const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(watch, 0, clockWindow_, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
  // Event masks are per client: these selections leave the toolkit's own on the same windows alone.
  const uint32_t focusAndMap = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(watch, window_, XCB_CW_EVENT_MASK, &focusAndMap);
  // Another client's keyboard grab on the root ends with focus events there: a grab of ours may work then.
  const uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(watch, root, XCB_CW_EVENT_MASK, &focusChanges);
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(watch, &xcb_randr_id);
  if (randr != nullptr && randr->present != 0) {
    randrEvents_ = randr->first_event;
    xcb_randr_select_input(watch, root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  // After the selections, so that no change between the two goes unseen.
  watchAncestors();
  xcb_flush(watch);
  if (QCoreApplication::instance() != nullptr) {
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
  }
  // The X server itself clears the window to white wherever no frame has been presented yet.
  const uint32_t white = connection_.screen->white_pixel;
  xcb_change_window_attributes(connection_.xcb, window_, XCB_CW_BACK_PIXEL, &white);
  xcb_clear_area(connection_.xcb, 0, window_, 0, 0, 0, 0);
  // A compositing window manager stops redirecting the window, so frames reach the screen unchanged.
  const uint32_t bypass = 1;
  xcb_change_property(connection_.xcb, XCB_PROP_MODE_REPLACE, window_, bypassCompositor, XCB_ATOM_CARDINAL, 32, 1,
                      &bypass);
  xcb_flush(connection_.xcb);
}

void ExclusiveWindow::cover(const ScreenRect& rect) {
  const uint32_t values[] = {static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y), rect.width, rect.height,
                             XCB_STACK_MODE_ABOVE};
  xcb_configure_window(connection_.xcb, window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  setFullScreenState(true);
  xcb_flush(connection_.xcb);
}

void ExclusiveWindow::setFullScreenState(bool on) {
  if (!windowManager_) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window_;
  message.type = atoms_.wmState;
  message.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  message.data.data32[1] = atoms_.fullScreen;
  message.data.data32[3] = 1;  // from a normal application
  xcb_send_event(connection_.xcb, 0, connection_.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

// The toolkit may still have the map in flight, or a window manager may be about to map it: each map
// of the window or of a frame around it wakes the wait.
void ExclusiveWindow::waitUntilViewable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    catchUp();
    const uint64_t seen = eventsTaken_;
    if (isViewable(connection_, window_)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "SetCooperativeLevel/X11: window " +
                                                               std::to_string(window_) + " is not shown");
    }
    waitForEventSince(seen, deadline);
  }
}

void ExclusiveWindow::takeKeyboard() {
  const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  waitUntilViewable(deadline);
  // A real time, not CurrentTime: the server then orders our focus and grab against other clients' requests.
  const xcb_timestamp_t now = serverTime();
  xcb_set_input_focus(connection_.xcb, XCB_INPUT_FOCUS_POINTER_ROOT, window_, now);
  // Where the focus may be put back on our main window (see focus()), every key must come to this window.
  const uint8_t ownerEvents = bypass_ ? 0 : 1;
  stale_ = true;
  for (;;) {
    catchUp();
    const uint64_t seen = eventsTaken_;
    Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        connection_.xcb,
        xcb_grab_keyboard(connection_.xcb, ownerEvents, window_, now, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
      keyboardHeld_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE,
                                "SetCooperativeLevel/X11: the keyboard cannot be grabbed (status " +
                                    std::to_string(grab ? grab->status : -1) + ")");
    }
    // Another client's grab ends, or our window is shown or focused, with an event: then it is tried again.
    waitForEventSince(seen, deadline);
  }
}

void ExclusiveWindow::release() {
  xcb_ungrab_keyboard(connection_.xcb, XCB_CURRENT_TIME);
  keyboardHeld_ = false;
  stale_ = true;
  setFullScreenState(false);
  xcb_flush(connection_.xcb);
}

void ExclusiveWindow::stepAside() {
  xcb_ungrab_keyboard(connection_.xcb, XCB_CURRENT_TIME);
  keyboardHeld_ = false;
  stale_ = true;
  if (windowManager_) {
    // Out of the full-screen state too: a window manager that cannot minimise (i3) then shows the desktop,
    // the program's button included, beside it instead of a blank screen.
    setFullScreenState(false);
    // Minimised, so that no blank full-screen window stays on the desktop; the user brings it back
    // from the window manager (task bar, Alt+Tab), which maps and focuses it again.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = atoms_.changeState;
    message.data.data32[0] = kIconicState;
    xcb_send_event(connection_.xcb, 0, connection_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  } else {
    // Without a window manager nobody could map it again: it stays, under the others, to be focused.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(connection_.xcb, window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  }
  xcb_flush(connection_.xcb);
}

// A server timestamp the ICCCM way: a zero-length append to a property of a window of our own, whose
// PropertyNotify carries the server's time. Events that come before it are taken as they come.
xcb_timestamp_t ExclusiveWindow::serverTime() {
  xcb_connection_t* xcb = watch_.xcb();
  timeRead_ = false;
  xcb_change_property(xcb, XCB_PROP_MODE_APPEND, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(xcb);
  while (!timeRead_) {
    xcb_generic_event_t* event = xcb_wait_for_event(xcb);
    if (event == nullptr) throwBroken(dd::DDERR_NOEXCLUSIVEMODE, "SetCooperativeLevel/X11: reading the server's time");
    const Reply<xcb_generic_event_t> held(event);
    take(*event);
  }
  return lastTime_;
}

// Selects map changes on every window between ours and the root (a window manager's frames): an unmapped
// frame leaves our window mapped but no longer viewable.
void ExclusiveWindow::watchAncestors() {
  rewatch_ = false;
  stale_ = true;
  xcb_connection_t* xcb = watch_.xcb();
  const uint32_t mapChanges = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_window_t inner = window_;
  for (int depth = 0; depth < 32; ++depth) {
    auto tree = optionalReply(xcb, xcb_query_tree_reply, xcb_query_tree(xcb, inner));
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return;
    inner = tree->parent;
    xcb_change_window_attributes(xcb, inner, XCB_CW_EVENT_MASK, &mapChanges);
  }
}

void ExclusiveWindow::readEvents() noexcept {
  while (xcb_generic_event_t* event = xcb_poll_for_event(watch_.xcb())) {
    take(*event);
    std::free(event);
  }
}

void ExclusiveWindow::take(const xcb_generic_event_t& event) noexcept {
  ++eventsTaken_;
  const uint8_t type = event.response_type & 0x7f;
  switch (type) {
    case 0: {
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      // A frame that went away between finding it and selecting its events: the tree is read again.
      if (error.error_code == XCB_WINDOW && error.major_code == XCB_CHANGE_WINDOW_ATTRIBUTES) {
        rewatch_ = true;
        return;
      }
      if (!error_) {
        auto* copy = static_cast<xcb_generic_error_t*>(std::malloc(sizeof(xcb_generic_error_t)));
        if (copy != nullptr) std::memcpy(copy, &error, sizeof(xcb_generic_error_t));
        error_.reset(copy);
      }
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (property.window == clockWindow_) {
        lastTime_ = property.time;
        timeRead_ = true;
      }
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
      stale_ = true;
      return;
    case XCB_REPARENT_NOTIFY:
    case XCB_DESTROY_NOTIFY:
      stale_ = true;
      rewatch_ = true;
      return;
    default:
      break;
  }
  if (randrEvents_ != 0 && (type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvents_ + XCB_RANDR_NOTIFY)) {
    screenChanged_ = true;
  }
}

void ExclusiveWindow::catchUp() {
  readEvents();
  if (error_) {
    throwIfError(watch_.xcb(), error_.release(), dd::DDERR_GENERIC, "SetCooperativeLevel/X11: watching window " +
                                                                        std::to_string(window_));
  }
  if (xcb_connection_has_error(watch_.xcb()) != 0) {
    throwBroken(dd::DDERR_GENERIC, "SetCooperativeLevel/X11: watching window " + std::to_string(window_));
  }
  while (rewatch_) {
    watchAncestors();
    xcb_flush(watch_.xcb());
    readEvents();
  }
}

void ExclusiveWindow::waitForEventSince(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  catchUp();
  if (eventsTaken_ != seen) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return;
  pollfd fd{xcb_get_file_descriptor(watch_.xcb()), POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(left) + 1);
}

WindowFocus ExclusiveWindow::focus() {
  catchUp();
  if (stale_) {
    stale_ = false;  // an event that comes while the server is asked marks it stale again
    focus_ = queryFocus();
  }
  WindowFocus state = focus_;
  // A window manager may put the focus back on a window it manages (weston does, for an override-redirect
  // window); our grab, which only our release or the window's unmapping ends, still brings the keys here.
  if (grabCountsAsFocus_ && keyboardHeld_ && state.viewable) state.focused = true;
  return state;
}

bool ExclusiveWindow::screenChanged() {
  return std::exchange(screenChanged_, false);
}

bool ExclusiveWindow::screenChangedNow() {
  readEvents();
  return screenChanged();
}

WindowFocus ExclusiveWindow::queryFocus() const {
  auto attributesCookie = xcb_get_window_attributes(connection_.xcb, window_);
  auto focusCookie = xcb_get_input_focus(connection_.xcb);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_.xcb, attributesCookie, nullptr));
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(connection_.xcb, focusCookie, nullptr));
  WindowFocus state;
  state.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  state.focused = focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT && isInside(connection_, focus->focus, window_);
  return state;
}

}  // namespace x11
