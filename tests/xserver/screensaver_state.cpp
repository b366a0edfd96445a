// Prints the screen saver's state as another client of the server sees it (MIT-SCREEN-SAVER QueryInfo):
// "on", "off", "cycle" or "disabled", then the milliseconds since the last input.
//   screensaver_state   (DISPLAY names the server)
#include <cstdio>
#include <cstdlib>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

int main() {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "screensaver_state: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  auto* info = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screens.data->root), nullptr);
  if (info == nullptr) {
    std::fprintf(stderr, "screensaver_state: no MIT-SCREEN-SAVER answer\n");
    return 1;
  }
  const char* names[] = {"off", "on", "cycle", "disabled"};
  std::printf("%s %u\n", info->state < 4 ? names[info->state] : "unknown", info->ms_since_user_input);
  std::free(info);
  xcb_disconnect(c);
  return 0;
}
