// A plain X client for checking a desktop from outside: one window of a flat colour, and a line on stdout
// for each key it is given.
//   colour_window RRGGBB WxH+X+Y NAME
// Prints "shown 0xID" once the window is mapped and exposed, then "KeyPress 0xKEYSYM" per key press (the
// keysym of the key's first level); runs until killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_keysym_t keysymOf(xcb_connection_t* c, xcb_keycode_t code) {
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
  if (map == nullptr) return 0;
  const xcb_keysym_t sym =
      xcb_get_keyboard_mapping_keysyms_length(map) > 0 ? xcb_get_keyboard_mapping_keysyms(map)[0] : 0;
  std::free(map);
  return sym;
}

void setName(xcb_connection_t* c, xcb_window_t w, const char* name) {
  xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
  xcb_intern_atom_reply_t* netName = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"), nullptr);
  const auto length = static_cast<uint32_t>(std::strlen(name));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, name);
  if (utf8 != nullptr && netName != nullptr)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName->atom, utf8->atom, 8, length, name);
  std::free(utf8);
  std::free(netName);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned colour = 0;
  unsigned width = 0, height = 0;
  int x = 0, y = 0;
  if (argc != 4 || std::sscanf(argv[1], "%6x", &colour) != 1 ||
      std::sscanf(argv[2], "%ux%u+%d+%d", &width, &height, &x, &y) != 4 || width == 0 || height == 0) {
    std::fprintf(stderr, "usage: colour_window RRGGBB WxH+X+Y NAME\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "colour_window: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;
  if (screen->root_depth != 24) {
    std::fprintf(stderr, "colour_window: the screen's depth is %d, not 24\n", screen->root_depth);
    return 1;
  }

  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {colour, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  setName(c, w, argv[3]);
  // Where it was asked to be, and the window manager asked to give it the keyboard (WM_HINTS input).
  const uint32_t sizeHints[18] = {1u | 2u | 4u | 8u, static_cast<uint32_t>(x), static_cast<uint32_t>(y), width, height};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      sizeHints);
  const uint32_t wmHints[9] = {1, 1};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
  xcb_map_window(c, w);
  xcb_flush(c);

  bool shown = false;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (!shown) std::printf("shown 0x%x\n", w);
        shown = true;
        break;
      case XCB_KEY_PRESS:
        std::printf("KeyPress 0x%x\n", keysymOf(c, reinterpret_cast<xcb_key_press_event_t*>(event)->detail));
        break;
      default:
        break;
    }
    std::fflush(stdout);
    std::free(event);
  }
  std::fprintf(stderr, "colour_window: the connection to the display broke\n");
  return 1;
}
