/* One key press and release through KWin's own keyboard, with its org_kde_kwin_fake_input protocol: KWin
 * hands it to the focused window as it would a real keyboard's key.
 *   fake_input_key KEYSYM      (WAYLAND_DISPLAY names KWin's socket; KEYSYM e.g. space, Escape, a)
 * Exits 0 once KWin has taken both events, 1 with one line on stderr when it cannot. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

struct key_name {
  const char* keysym;
  unsigned code;
};

/* The keys of a US layout the tests send, by keysym name, as evdev codes. */
static const struct key_name keys[] = {
    {"space", KEY_SPACE},     {"Escape", KEY_ESC},     {"Return", KEY_ENTER},  {"Tab", KEY_TAB},
    {"BackSpace", KEY_BACKSPACE}, {"Shift_L", KEY_LEFTSHIFT}, {"Control_L", KEY_LEFTCTRL},
    {"Alt_L", KEY_LEFTALT},   {"Left", KEY_LEFT},      {"Right", KEY_RIGHT},   {"Up", KEY_UP},
    {"Down", KEY_DOWN},       {"a", KEY_A}, {"b", KEY_B}, {"c", KEY_C}, {"d", KEY_D}, {"e", KEY_E},
    {"f", KEY_F}, {"g", KEY_G}, {"h", KEY_H}, {"i", KEY_I}, {"j", KEY_J}, {"k", KEY_K}, {"l", KEY_L},
    {"m", KEY_M}, {"n", KEY_N}, {"o", KEY_O}, {"p", KEY_P}, {"q", KEY_Q}, {"r", KEY_R}, {"s", KEY_S},
    {"t", KEY_T}, {"u", KEY_U}, {"v", KEY_V}, {"w", KEY_W}, {"x", KEY_X}, {"y", KEY_Y}, {"z", KEY_Z},
    {"0", KEY_0}, {"1", KEY_1}, {"2", KEY_2}, {"3", KEY_3}, {"4", KEY_4}, {"5", KEY_5}, {"6", KEY_6},
    {"7", KEY_7}, {"8", KEY_8}, {"9", KEY_9},
};

struct state {
  struct org_kde_kwin_fake_input* fake_input;
};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  struct state* s = data;
  /* keyboard_key came with version 4. */
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    s->fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fake_input_key KEYSYM\n");
    return 2;
  }
  int code = -1;
  for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
    if (strcmp(keys[i].keysym, argv[1]) == 0) code = (int)keys[i].code;
  if (code < 0) {
    fprintf(stderr, "fake_input_key: no key for the keysym '%s'\n", argv[1]);
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "fake_input_key: cannot connect to the Wayland display\n");
    return 1;
  }
  struct state s = {NULL};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &s);
  if (wl_display_roundtrip(display) < 0 || s.fake_input == NULL) {
    fprintf(stderr, "fake_input_key: the compositor offers no org_kde_kwin_fake_input of version 4\n");
    wl_display_disconnect(display);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(s.fake_input, "valdoro tests", "send keys to the program under test");
  org_kde_kwin_fake_input_keyboard_key(s.fake_input, (uint32_t)code, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(s.fake_input, (uint32_t)code, WL_KEYBOARD_KEY_STATE_RELEASED);
  /* The compositor has handled every request once it answers the round trip after them. */
  const int status = wl_display_roundtrip(display);
  org_kde_kwin_fake_input_destroy(s.fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (status < 0) {
    fprintf(stderr, "fake_input_key: the connection to the compositor broke\n");
    return 1;
  }
  return 0;
}
