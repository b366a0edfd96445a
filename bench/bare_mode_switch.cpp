// The least a program can do for a test run's two mode switches, written straight against xcb: a small
// window waits for a click; the click maps a full-screen window, gives it the focus, sets the test mode
// through RandR and presents a frame, again at each completion, as a frame loop would; a key on it puts the
// desktop's mode back and takes the window away. The way back reads nothing first: the screen's growth and
// the CRTC's setting go out together, from what the click set (read again, the layout cost it four round
// trips before the first request). The full-screen window has the test mode's size and place,
// as a window manager makes any full-screen window (and as Valdoro's is): a window the desktop's size would
// spare the server the exposures of the screen growing back around it, half a millisecond on the dummy
// server, which no program showing a full-screen window in the test mode gets.
// Runs until SIGTERM or SIGINT (the desktop's mode is put back then too).
//   bare_mode_switch TEST_WIDTHxHEIGHT [X Y]   (click inside its 200x100 window, at X,Y or the top-left corner)
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "bare_client.h"
#include "randr_mode.h"

int main(int argc, char** argv) {
  int width = 0, height = 0, x = 0, y = 0;
  const bool placed = argc == 4 && std::sscanf(argv[2], "%d", &x) == 1 && std::sscanf(argv[3], "%d", &y) == 1;
  if ((argc != 2 && !placed) || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: bare_mode_switch TEST_WIDTHxHEIGHT [X Y]\n");
    return 2;
  }
  bench::stopOnSignals();
  xcb_connection_t* c = bench::connectBare("bare_mode_switch");
  if (c == nullptr) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;

  const xcb_window_t button = xcb_generate_id(c);
  const uint32_t buttonValues[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, button, root, static_cast<int16_t>(x), static_cast<int16_t>(y), 200, 100,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, buttonValues);
  xcb_map_window(c, button);
  const xcb_gcontext_t gc = bench::quietGc(c, root);
  xcb_flush(c);
  std::printf("window=0x%x\n", button);
  std::fflush(stdout);

  const uint8_t presentOpcode = xcb_get_extension_data(c, &xcb_present_id)->major_opcode;
  bench::CrtcState desktop;
  bench::CrtcState shown;  // what the click set
  xcb_window_t run = 0;
  xcb_pixmap_t frame = 0;
  int status = 0;
  try {
    while (!bench::stopRequested() && xcb_connection_has_error(c) == 0) {
      xcb_generic_event_t* e = xcb_poll_for_event(c);
      if (e == nullptr) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 500);
        continue;
      }
      const uint8_t type = e->response_type & 0x7f;
      const bool completed = type == XCB_GE_GENERIC &&
                             reinterpret_cast<xcb_ge_generic_event_t*>(e)->extension == presentOpcode &&
                             reinterpret_cast<xcb_ge_generic_event_t*>(e)->event_type ==
                                 XCB_PRESENT_EVENT_COMPLETE_NOTIFY;
      std::free(e);
      if (completed && run != 0) {
        bench::presentPixmap(c, run, frame, 0);
      } else if (type == XCB_BUTTON_PRESS && run == 0) {
        desktop = bench::readPrimary(c, root);
        run = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, run, root, desktop.x, desktop.y, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, run);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, run, XCB_CURRENT_TIME);
        const xcb_randr_mode_t mode = bench::findMode(c, root, desktop.output, width, height);
        if (mode == 0) throw std::runtime_error("RandR: no " + std::string(argv[1]) + " mode");
        shown = bench::showMode(c, root, desktop, mode, width, height);
        xcb_present_select_input(c, xcb_generate_id(c), run, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        frame = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, frame, root, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height));
        const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
        xcb_poly_fill_rectangle(c, frame, gc, 1, &all);
        bench::presentPixmap(c, run, frame, 0);
      } else if (type == XCB_KEY_PRESS && run != 0) {
        bench::restoreShown(c, root, shown, desktop);
        xcb_destroy_window(c, run);
        xcb_free_pixmap(c, frame);
        run = 0;
        xcb_flush(c);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bare_mode_switch: %s\n", e.what());
    status = 1;
  }
  if (run != 0 && !bench::restoreOrSay("bare_mode_switch", c, root, desktop)) status = 1;
  xcb_disconnect(c);
  return status;
}
