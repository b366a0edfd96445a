// Times a test run's mode switches from outside the program: it clicks (XTEST) at a point of the screen and
// waits for RandR's CrtcChange to the test mode and for the first Present CompleteNotify on a window created
// after the click; once that window has the focus and shows frames it presses a key and waits for the
// CrtcChange back to the desktop's mode, then for that window's destruction (the run is over: a program
// that ignores clicks during a run takes the next one only then). Works for any program that starts its run
// on a click.
//   mode_observer X Y TEST_WIDTHxHEIGHT DESKTOP_WIDTHxHEIGHT
// prints: click_to_mode_ms=A click_to_frame_ms=B key_to_desktop_ms=C key_to_closed_ms=D
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Observer {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  uint8_t randrEvent = 0;
  uint8_t presentOpcode = 0;
  std::set<xcb_window_t> created;   // windows made after the click, watched for frames
  xcb_window_t presented = 0;       // the first of them that showed a frame
  long frames = 0;
  bool sawMode = false;
  bool destroyed = false;
  int wantWidth = 0, wantHeight = 0;

  void handle(xcb_generic_event_t* e) {
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* n = reinterpret_cast<xcb_create_notify_event_t*>(e);
      if (n->parent == root && created.insert(n->window).second) {
        xcb_present_select_input(c, xcb_generate_id(c), n->window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        xcb_flush(c);
      }
    } else if (type == XCB_DESTROY_NOTIFY) {
      destroyed = destroyed || (presented != 0 && reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == presented);
    } else if (type == randrEvent + XCB_RANDR_NOTIFY) {
      const auto* n = reinterpret_cast<xcb_randr_notify_event_t*>(e);
      if (n->subCode == XCB_RANDR_NOTIFY_CRTC_CHANGE && n->u.cc.mode != XCB_NONE && n->u.cc.width == wantWidth &&
          n->u.cc.height == wantHeight) {
        sawMode = true;
      }
    } else if (type == XCB_GE_GENERIC) {
      const auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(e);
      const auto* done = reinterpret_cast<xcb_present_complete_notify_event_t*>(e);
      if (g->extension == presentOpcode && g->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
          done->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP && created.count(done->window) != 0) {
        if (presented == 0) presented = done->window;
        if (done->window == presented) ++frames;
      }
    }
    std::free(e);
  }

  // Takes events until `done` holds or `seconds` pass; false on the timeout.
  template <class Done>
  bool until(Done done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) handle(e);
      if (done()) return true;
      if (Clock::now() >= deadline || xcb_connection_has_error(c) != 0) return false;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 5);
    }
  }

  bool focusedOnRun() {
    auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool on = focus != nullptr && presented != 0 && focus->focus == presented;
    std::free(focus);
    return on;
  }

  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
  }
};

xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  xcb_keycode_t found = 0;
  if (map != nullptr) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int k = 0; k < count && found == 0; ++k) {
      for (int i = 0; i < map->keysyms_per_keycode; ++i) {
        if (syms[k * map->keysyms_per_keycode + i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
      }
    }
  }
  std::free(map);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, testW = 0, testH = 0, deskW = 0, deskH = 0;
  if (argc != 5 || std::sscanf(argv[1], "%d", &x) != 1 || std::sscanf(argv[2], "%d", &y) != 1 ||
      std::sscanf(argv[3], "%dx%d", &testW, &testH) != 2 || std::sscanf(argv[4], "%dx%d", &deskW, &deskH) != 2) {
    std::fprintf(stderr, "usage: mode_observer X Y TEST_WIDTHxHEIGHT DESKTOP_WIDTHxHEIGHT\n");
    return 2;
  }
  Observer o;
  o.c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(o.c) != 0) {
    std::fprintf(stderr, "mode_observer: no X display\n");
    return 1;
  }
  o.root = xcb_setup_roots_iterator(xcb_get_setup(o.c)).data->root;
  const auto* randr = xcb_get_extension_data(o.c, &xcb_randr_id);
  const auto* present = xcb_get_extension_data(o.c, &xcb_present_id);
  const auto* xtest = xcb_get_extension_data(o.c, &xcb_test_id);
  if (!randr || !randr->present || !present || !present->present || !xtest || !xtest->present) {
    std::fprintf(stderr, "mode_observer: the X server lacks RandR, Present or XTEST\n");
    return 1;
  }
  o.randrEvent = randr->first_event;
  o.presentOpcode = present->major_opcode;
  std::free(xcb_randr_query_version_reply(o.c, xcb_randr_query_version(o.c, 1, 5), nullptr));
  std::free(xcb_present_query_version_reply(o.c, xcb_present_query_version(o.c, 1, 2), nullptr));
  std::free(xcb_test_get_version_reply(o.c, xcb_test_get_version(o.c, 2, 2), nullptr));
  xcb_randr_select_input(o.c, o.root, XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(o.c, o.root, XCB_CW_EVENT_MASK, &mask);
  const xcb_keycode_t space = keycodeOf(o.c, 0x20);
  // The pointer goes there first, so that the click's time is the button's alone.
  o.fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
  std::free(xcb_get_input_focus_reply(o.c, xcb_get_input_focus(o.c), nullptr));

  o.wantWidth = testW;
  o.wantHeight = testH;
  const auto click = Clock::now();
  o.fake(XCB_BUTTON_PRESS, 1);
  o.fake(XCB_BUTTON_RELEASE, 1);
  xcb_flush(o.c);
  double toMode = -1, toFrame = -1, toDesktop = -1, toClosed = -1;
  if (o.until([&] { return o.sawMode; }, 20)) toMode = msSince(click);
  if (o.until([&] { return o.sawMode && o.frames > 0; }, 20)) toFrame = msSince(click);
  // The key goes to the run only once its window has the focus and the loop is under way.
  const bool ready = toFrame >= 0 && o.until([&] { return o.frames >= 10 && o.focusedOnRun(); }, 20);
  if (ready && space != 0) {
    o.sawMode = false;
    o.wantWidth = deskW;
    o.wantHeight = deskH;
    const auto key = Clock::now();
    o.fake(XCB_KEY_PRESS, space);
    o.fake(XCB_KEY_RELEASE, space);
    xcb_flush(o.c);
    if (o.until([&] { return o.sawMode; }, 20)) toDesktop = msSince(key);
    if (o.until([&] { return o.destroyed; }, 20)) toClosed = msSince(key);
  }
  xcb_disconnect(o.c);
  std::printf("click_to_mode_ms=%.2f click_to_frame_ms=%.2f key_to_desktop_ms=%.2f key_to_closed_ms=%.2f\n", toMode,
              toFrame, toDesktop, toClosed);
  return toClosed >= 0 ? 0 : 1;
}
