// The floor of the test run's frame loop, written straight against xcb: the mode set through RandR, then per
// frame the picture pixmap copied to a back pixmap, the prompt composited OVER it with RENDER from an ARGB
// picture uploaded once, PresentPixmap, and the wait for its CompleteNotify. Runs until SIGTERM or SIGINT,
// then puts the desktop's mode back.
//   bare_present_loop WIDTHxHEIGHT PICTURE.bgra CAPTION.rgba CAPTION_WIDTHxCAPTION_HEIGHT
// prints "window=0x..." once the first frame has been shown, and "frames=N" when it ends.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include "bare_client.h"
#include "randr_mode.h"
#include "raw_image.h"

namespace {

// Looks for a direct-colour format with red at bit 16, green at 8 and blue at 0, the layout of
// 0xAARRGGBB. Depth 32 with `alpha` true asks for a format with an alpha mask; depth 24 with false
// asks for one without. The search does not stop at a hit, so the last match counts, and an id
// still 0 afterwards means there was none, which throws.
xcb_render_pictformat_t findFormat(xcb_connection_t* c, uint8_t depth, bool alpha) {
  auto* formats = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
  if (formats == nullptr) throw std::runtime_error("RENDER: QueryPictFormats failed");
  xcb_render_pictformat_t found = 0;
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem > 0; xcb_render_pictforminfo_next(&it)) {
    const xcb_render_pictforminfo_t& f = *it.data;
    if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == depth && f.direct.red_shift == 16 &&
        f.direct.green_shift == 8 && f.direct.blue_shift == 0 && (f.direct.alpha_mask != 0) == alpha) {
      found = f.id;
    }
  }
  // Freed before the check below, so the throw leaks nothing.
  std::free(formats);
  if (found == 0) throw std::runtime_error("RENDER: no picture format of depth " + std::to_string(depth));
  return found;
}

// Waits for the CompleteNotify of `serial`; false when a signal or the server's silence ends the wait.
bool waitComplete(xcb_connection_t* c, xcb_special_event_t* events, uint32_t serial) {
  for (;;) {
    // Completions arrive in their own queue, apart from ordinary events. One with another serial,
    // such as a late answer to a frame already given up, is dropped and the draining goes on.
    while (xcb_generic_event_t* e = xcb_poll_for_special_event(c, events)) {
      const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(e);
      const bool ours = done->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY && done->serial == serial;
      std::free(e);
      if (ours) return true;
    }
    while (xcb_generic_event_t* other = xcb_poll_for_event(c)) std::free(other);
    // Tested after both queues are drained, so a completion that has already arrived still counts
    // even when a stop was requested.
    if (bench::stopRequested() || xcb_connection_has_error(c) != 0) return false;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    // Zero means 500 ms without anything to read. A signal makes poll() return -1 instead, and the
    // next round finds the stop flag set.
    if (poll(&fd, 1, 500) == 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0, capWidth = 0, capHeight = 0;
  if (argc != 5 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 ||
      std::sscanf(argv[4], "%dx%d", &capWidth, &capHeight) != 2) {
    std::fprintf(stderr, "usage: bare_present_loop WIDTHxHEIGHT PICTURE.bgra CAPTION.rgba CAPTION_WIDTHxHEIGHT\n");
    return 2;
  }
  bench::stopOnSignals();
  xcb_connection_t* c = bench::connectBare("bare_present_loop");
  if (c == nullptr) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;
  long frames = 0;
  bench::CrtcState desktop;
  bool modeSet = false;
  try {
    // Both files are read before the mode is touched, so an unreadable one ends the program with
    // the desktop as it was.
    const auto picture = bench::readRaw(argv[2], width, height);
    // RENDER's OVER operator expects colours already multiplied by their alpha.
    const auto caption = bench::premultipliedBgra(bench::readRaw(argv[3], capWidth, capHeight));
    std::free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));

    desktop = bench::readPrimary(c, root);
    const xcb_randr_mode_t mode = bench::findMode(c, root, desktop.output, width, height);
    if (mode == 0) throw std::runtime_error("RandR: no " + std::string(argv[1]) + " mode");
    bench::showMode(c, root, desktop, mode, width, height);
    // Tells the handler below that there is a mode to put back; failures before this point skip
    // the restore.
    modeSet = true;

    const auto w = static_cast<uint16_t>(width);
    const auto h = static_cast<uint16_t>(height);
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits: back pixel, override-redirect, event
    // mask. Override-redirect keeps a window manager from moving or resizing the window.
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);

    const xcb_gcontext_t gc = bench::quietGc(c, root);
    const xcb_pixmap_t source = xcb_generate_id(c);
    const xcb_pixmap_t back = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, source, root, w, h);
    xcb_create_pixmap(c, screen->root_depth, back, root, w, h);
    bench::putPixels(c, source, gc, screen->root_depth, width, height, picture.data());

    const xcb_pixmap_t textPixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, textPixmap, root, static_cast<uint16_t>(capWidth), static_cast<uint16_t>(capHeight));
    // A GC works only with drawables of the depth it was made for, so the 32-bit caption needs its
    // own beside the root-depth one.
    const xcb_gcontext_t gc32 = bench::quietGc(c, textPixmap);
    bench::putPixels(c, textPixmap, gc32, 32, capWidth, capHeight, caption.data());
    const xcb_render_picture_t text = xcb_generate_id(c);
    const xcb_render_picture_t target = xcb_generate_id(c);
    xcb_render_create_picture(c, text, textPixmap, findFormat(c, 32, true), 0, nullptr);
    xcb_render_create_picture(c, target, back, findFormat(c, screen->root_depth, false), 0, nullptr);

    const uint32_t eventId = xcb_generate_id(c);
    // The queue is registered under the same event id before the events are selected, so no
    // completion can end up in the ordinary queue, where waitComplete() would discard it.
    xcb_special_event_t* events = xcb_register_for_special_xge(c, &xcb_present_id, eventId, nullptr);
    xcb_present_select_input(c, eventId, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);

    for (uint32_t serial = 1; !bench::stopRequested(); ++serial) {
      // The full copy also wipes the last frame's prompt. Without it, OVER would blend the caption
      // onto itself each frame and its half-transparent edges would grow heavier.
      xcb_copy_area(c, source, back, gc, 0, 0, 0, 0, w, h);
      xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, text, XCB_NONE, target, 0, 0, 0, 0, 10, 10,
                           static_cast<uint16_t>(capWidth), static_cast<uint16_t>(capHeight));
      bench::presentPixmap(c, window, back, serial);
      // A frame without its completion is not counted. The loop condition then ends the run if a
      // signal came; otherwise the next serial is tried.
      if (!waitComplete(c, events, serial)) continue;
      // The old value is compared, so this holds for the first completed frame alone. The flush
      // gets the line out at once even when stdout is a pipe.
      if (frames++ == 0) {
        std::printf("window=0x%x\n", window);
        std::fflush(stdout);
      }
    }
    xcb_unregister_for_special_event(c, events);
    xcb_destroy_window(c, window);
    // If this throws, modeSet is still true, so the handler tries the restore once more and
    // reports the outcome.
    bench::restore(c, root, desktop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bare_present_loop: %s\n", e.what());
    if (modeSet) bench::restoreOrSay("bare_present_loop", c, root, desktop);
    xcb_disconnect(c);
    return 1;
  }
  xcb_disconnect(c);
  std::printf("frames=%ld\n", frames);
  return 0;
}
