// Whether another program can have the keyboard now: grabs it on the root window, says how that went,
// and lets it go again.
//   grab_keyboard        (exit status 0 when the grab worked)
#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

int main() {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "grab_keyboard: cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, screens.data->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  const int status = grab ? grab->status : -1;
  std::free(grab);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  // 0 GrabSuccess, 1 AlreadyGrabbed, 2 GrabInvalidTime, 3 GrabNotViewable, 4 GrabFrozen.
  std::printf("grab status %d\n", status);
  return status == XCB_GRAB_STATUS_SUCCESS ? 0 : 1;
}
