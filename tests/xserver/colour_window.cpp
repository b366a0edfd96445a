// A plain X window of one flat colour that says on stdout what reaches it: a line "mapped 0xID" once it
// is shown, "focus in" / "focus out", and "KeyPress keysym=0x20 keycode=65" (KeyRelease alike) for each
// key, the keysym read from the keyboard mapping in force when the key arrived (a Wayland compositor's
// virtual keyboard brings a keymap of its own). It runs until it is killed or the server goes.
//   colour_window WxH+X+Y RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/xcb.h>

namespace {

struct Geometry {
  uint16_t width = 0, height = 0;
  int16_t x = 0, y = 0;
};

bool parseGeometry(const char* text, Geometry& g) {
  unsigned w = 0, h = 0;
  int x = 0, y = 0;
  char end = 0;
  // The trailing %c catches leftover text: "640x480+10+20" converts four items, while
  // "640x480+10+20z" converts five and is refused. The plus signs are literal, so a negative
  // offset is written "640x480+-10+20".
  if (std::sscanf(text, "%ux%u+%d+%d%c", &w, &h, &x, &y, &end) != 4) return false;
  // The bounds keep the narrowing casts below from changing a value. g is written only after they
  // pass, so a refused text leaves it as it was.
  if (w == 0 || h == 0 || w > 32767 || h > 32767 || x < -32768 || x > 32767 || y < -32768 || y > 32767) return false;
  g = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<int16_t>(x), static_cast<int16_t>(y)};
  return true;
}

bool parseColour(const char* text, uint16_t rgb[3]) {
  // Checking the digits first matters because strtoul alone would accept a sign, leading blanks or
  // an 0x prefix.
  if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6) return false;
  const unsigned long value = std::strtoul(text, nullptr, 16);
  // X colour channels have 16 bits, and multiplying by 0x101 repeats the byte: "ff8000" gives
  // 0xffff, 0x8080 and 0.
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint16_t>(((value >> (16 - 8 * i)) & 0xff) * 0x101);
  return true;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, static_cast<uint32_t>(text.size()),
                      text.data());
}

// WM_NORMAL_HINTS asking for the place and size the user gave (USPosition, USSize).
void setNormalHints(xcb_connection_t* c, xcb_window_t w, const Geometry& g) {
  uint32_t hints[18] = {};
  hints[0] = 1 | 2;  // USPosition | USSize
  hints[1] = static_cast<uint32_t>(g.x);
  hints[2] = static_cast<uint32_t>(g.y);
  hints[3] = g.width;
  hints[4] = g.height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

// Asks the server anew for each key and takes the first keysym of the keycode, so Shift and other
// modifiers do not change the result. Returns 0 when the request fails or the mapping is empty.
// Events that arrive during this round trip stay queued for the main loop.
uint32_t keysymOf(xcb_connection_t* c, xcb_keycode_t code) {
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
  uint32_t keysym = 0;
  if (map && xcb_get_keyboard_mapping_keysyms_length(map) > 0) keysym = xcb_get_keyboard_mapping_keysyms(map)[0];
  std::free(map);
  return keysym;
}

}  // namespace

int main(int argc, char** argv) {
  Geometry geometry;
  uint16_t rgb[3];
  if (argc != 3 || !parseGeometry(argv[1], geometry) || !parseColour(argv[2], rgb)) {
    std::fprintf(stderr, "usage: colour_window WxH+X+Y RRGGBB\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "colour_window: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that the display string selected.
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;

  xcb_alloc_color_reply_t* colour =
      xcb_alloc_color_reply(c, xcb_alloc_color(c, screen->default_colormap, rgb[0], rgb[1], rgb[2]), nullptr);
  if (!colour) {
    std::fprintf(stderr, "colour_window: AllocColor %s refused\n", argv[2]);
    return 1;
  }
  // The values must follow the order of their mask bits: back pixel first, then event mask.
  const uint32_t values[] = {colour->pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                                XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                                                XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  std::free(colour);
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, geometry.x, geometry.y, geometry.width,
                    geometry.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  setText(c, window, XCB_ATOM_WM_NAME, "colour_window");
  // WM_CLASS holds two null-terminated strings, instance and class: 2 x (13 + 1) = 28 bytes.
  // Without the explicit length the string would end at the first null.
  setText(c, window, XCB_ATOM_WM_CLASS, std::string("colour_window\0colour_window\0", 28));
  // Set before mapping, so that a window manager finds the hints when it places the window.
  setNormalHints(c, window, geometry);
  xcb_map_window(c, window);
  // xcb buffers requests; unflushed, the window might never appear while the loop below waits for
  // its events.
  xcb_flush(c);

  bool mapped = false;
  // A null event means the connection has broken, which ends the loop.
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // The mask drops the bit that marks events sent by another client, so those are reported too.
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE:
        // Later exposures print nothing.
        if (!mapped) std::printf("mapped 0x%x\n", window);
        mapped = true;
        break;
      case XCB_FOCUS_IN:
        std::printf("focus in\n");
        break;
      case XCB_FOCUS_OUT:
        std::printf("focus out\n");
        break;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        std::printf("%s keysym=0x%x keycode=%u\n", (event->response_type & 0x7f) == XCB_KEY_PRESS ? "KeyPress" : "KeyRelease",
                    keysymOf(c, key->detail), key->detail);
        break;
      }
      default:
        break;
    }
    // Output to a pipe is block buffered, so a reader would otherwise see the lines late.
    std::fflush(stdout);
    std::free(event);
  }
  xcb_disconnect(c);
  return 0;
}
