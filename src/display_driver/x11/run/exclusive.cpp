// The window's side of exclusive mode: background, geometry, stacking, EWMH full-screen state, input focus
// and the keyboard grab, all on the toolkit's connection (the toolkit then sees its own window's new geometry).
#include "display_driver/x11/run/exclusive.h"

#include <chrono>
#include <cstring>
#include <string>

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
  Reply<xcb_intern_atom_reply_t> reply(
      optionalReply(c.xcb, xcb_intern_atom_reply, cookie));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t windowProperty(const Connection& c, xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(optionalReply(
      c.xcb, xcb_get_property_reply,
      xcb_get_property(c.xcb, 0, window, property, XCB_ATOM_WINDOW, 0, 1)));
  if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return XCB_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool isViewable(const Connection& c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      optionalReply(c.xcb, xcb_get_window_attributes_reply,
                    xcb_get_window_attributes(c.xcb, window)));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether `inner` is `outer` or one of its descendants.
bool isInside(const Connection& c, xcb_window_t inner, xcb_window_t outer) {
  for (int depth = 0; depth < 32 && inner != XCB_NONE; ++depth) {
    if (inner == outer) return true;
    Reply<xcb_query_tree_reply_t> tree(optionalReply(
        c.xcb, xcb_query_tree_reply, xcb_query_tree(c.xcb, inner)));
    if (!tree || tree->parent == tree->root) return false;
    inner = tree->parent;
  }
  return false;
}

// A window the window manager does not manage (override-redirect) must get no state requests: weston's
// would act on them for a window it has no frame for.
bool bypassesWindowManager(const Connection& c, xcb_get_window_attributes_cookie_t cookie) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      optionalReply(c.xcb, xcb_get_window_attributes_reply, cookie));
  return attributes && attributes->override_redirect != 0;
}

bool hasWindowManager(const Connection& c, xcb_atom_t check) {
  if (check == XCB_ATOM_NONE) return false;
  const xcb_window_t child = windowProperty(c, c.root(), check);
  return child != XCB_NONE && windowProperty(c, child, check) == child;
}

}  // namespace

ExclusiveWindow::ExclusiveWindow(const Connection& connection, xcb_window_t window, bool xwayland)
    : connection_(connection), window_(window), watch_(window), xwayland_(xwayland) {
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
    watch_.catchUp();
    const uint64_t seen = watch_.eventsRead();
    if (isViewable(connection_, window_)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "SetCooperativeLevel/X11: window " +
                                                               std::to_string(window_) + " is not shown");
    }
    watch_.waitForEventSince(seen, deadline);
  }
}

void ExclusiveWindow::takeKeyboard() {
  const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  waitUntilViewable(deadline);
  // Asked again now that the window manager manages the window: a request that reached it while the map
  // was still in flight may have been dropped (sway's), and adding the state twice changes nothing.
  setFullScreenState(true);
  // Where the focus may be put back on our main window (see focus()), every key must come to this window.
  const uint8_t ownerEvents = bypass_ ? 0 : 1;
  focusKnown_ = false;
  for (;;) {
    // A real time, not CurrentTime, so that the server orders our focus and grab against other clients'
    // requests; a fresh one each time, as it refuses a grab older than the last one of any client.
    const xcb_timestamp_t now = watch_.serverTime();
    const uint64_t seen = watch_.eventsRead();
    xcb_set_input_focus(connection_.xcb, XCB_INPUT_FOCUS_POINTER_ROOT, window_, now);
    Reply<xcb_grab_keyboard_reply_t> grab(optionalReply(
        connection_.xcb, xcb_grab_keyboard_reply,
        xcb_grab_keyboard(connection_.xcb, ownerEvents, window_, now,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
      keyboardHeld_ = true;
      if (!keyboardHold_) keyboardHold_.emplace();
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE,
                                "SetCooperativeLevel/X11: the keyboard cannot be grabbed (status " +
                                    std::to_string(grab ? grab->status : -1) + ")");
    }
    // Another client's grab ends, or our window is shown or focused, with an event: then it is tried again.
    watch_.waitForEventSince(seen, deadline);
  }
}

void ExclusiveWindow::release() {
  xcb_ungrab_keyboard(connection_.xcb, XCB_CURRENT_TIME);
  keyboardHeld_ = false;
  focusKnown_ = false;
  setFullScreenState(false);
  xcb_flush(connection_.xcb);
  keyboardHold_.reset();
}

void ExclusiveWindow::showAgain() {
  // A minimised window asks its window manager for the normal state by mapping itself (ICCCM 4.1.4).
  xcb_map_window(connection_.xcb, window_);
  xcb_flush(connection_.xcb);
}

void ExclusiveWindow::stepAside() {
  xcb_ungrab_keyboard(connection_.xcb, XCB_CURRENT_TIME);
  keyboardHeld_ = false;
  focusKnown_ = false;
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
  keyboardHold_.reset();
}

WindowFocus ExclusiveWindow::focus() {
  watch_.catchUp();
  if (watch_.takeWindowChanged() || !focusKnown_) {
    focusKnown_ = true;  // an event that comes while the server is asked makes the next call ask again
    focus_ = queryFocus();
  }
  WindowFocus state = focus_;
  // A window manager may put the focus back on a window it manages (weston does, for an override-redirect
  // window); our grab, which only our release or the window's unmapping ends, still brings the keys here.
  if (grabCountsAsFocus_ && keyboardHeld_ && state.viewable) state.focused = true;
  // On Xwayland the compositor's window manager sets the X focus as the compositor's keyboard focus goes,
  // and puts back a focus that a client set itself (weston does), or leaves it on no window where the
  // compositor has no keyboard: while the grab holds, only another window's focus means the user left.
  if (xwayland_ && keyboardHeld_ && state.viewable && state.onNoWindow) state.focused = true;
  return state;
}

WindowFocus ExclusiveWindow::queryFocus() const {
  auto attributesCookie = xcb_get_window_attributes(connection_.xcb, window_);
  auto focusCookie = xcb_get_input_focus(connection_.xcb);
  Reply<xcb_get_window_attributes_reply_t> attributes(optionalReply(
      connection_.xcb, xcb_get_window_attributes_reply, attributesCookie));
  Reply<xcb_get_input_focus_reply_t> focus(
      optionalReply(connection_.xcb, xcb_get_input_focus_reply, focusCookie));
  WindowFocus state;
  state.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  state.focused = focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT && isInside(connection_, focus->focus, window_);
  state.onNoWindow = focus && focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT;
  return state;
}

}  // namespace x11
