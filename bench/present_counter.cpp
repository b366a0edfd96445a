// Counts the frames another program presents into one window, watching from outside, and measures the
// display's refresh rate from the same completions (the vertical refresh counter MSC against the clock UST).
//   present_counter WINDOW SECONDS
// prints: frames=N seconds=S fps=F refresh_hz=R
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/present.h>
#include <xcb/xcb.h>

namespace {

// One completion's two clocks, taken from the same event. Only differences between two completions
// are used, so where either clock starts does not matter.
struct Completion {
  uint64_t ust = 0;  // microseconds
  uint64_t msc = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: present_counter WINDOW SECONDS\n");
    return 2;
  }
  // Base 0 takes the 0x form that bare_mode_switch prints as well as plain decimal.
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const double seconds = std::atof(argv[2]);

  xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(xcb)) {
    std::fprintf(stderr, "present_counter: no X display\n");
    return 1;
  }
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(xcb, &xcb_present_id);
  if (!present || !present->present) {
    std::fprintf(stderr, "present_counter: the X server has no Present extension\n");
    return 1;
  }
  std::free(xcb_present_query_version_reply(xcb, xcb_present_query_version(xcb, 1, 2), nullptr));

  // Present sends a window's completion events to every client that selected them, not only the presenter.
  const uint32_t eventId = xcb_generate_id(xcb);
  // Registered before the events are selected, so that no completion lands in the ordinary queue,
  // which the loop below throws away unread.
  xcb_special_event_t* events = xcb_register_for_special_xge(xcb, &xcb_present_id, eventId, nullptr);
  // The checked request waits for the server's answer, so a bad window ends the program here
  // instead of yielding a count of zero.
  if (xcb_generic_error_t* error = xcb_request_check(
          xcb, xcb_present_select_input_checked(xcb, eventId, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY))) {
    std::fprintf(stderr, "present_counter: window 0x%x cannot be watched (X error %d)\n", window, error->error_code);
    std::free(error);
    return 1;
  }

  long frames = 0;
  Completion first, last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pollfd fd{xcb_get_file_descriptor(xcb), POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(xcb, events)) {
      const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
      // Completions of PresentNotifyMSC requests carry no frame and are left out.
      if (done->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY && done->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
        last = {done->ust, done->msc};
        if (frames++ == 0) first = last;
      }
      std::free(event);
    }
    while (xcb_generic_event_t* other = xcb_poll_for_event(xcb)) std::free(other);
    // Ends the wait early on a lost connection; the frames counted so far are still printed.
    if (xcb_connection_has_error(xcb)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At least 1 ms: the deadline may have passed since the loop's test, and a negative timeout
    // would make poll wait without end.
    poll(&fd, 1, static_cast<int>(std::max<long>(1, left.count())));
  }
  xcb_unregister_for_special_event(xcb, events);
  xcb_disconnect(xcb);

  const double span = static_cast<double>(last.ust - first.ust) / 1e6;
  // N completions enclose N - 1 intervals: 61 frames over 2 s give 30 fps. Fewer than two frames
  // give 0.
  const double fps = frames > 1 && span > 0 ? static_cast<double>(frames - 1) / span : 0.0;
  // MSC advances at refreshes without a new frame too: 120 counts over those 2 s give 60 Hz.
  const double refresh = frames > 1 && span > 0 ? static_cast<double>(last.msc - first.msc) / span : 0.0;
  // The seconds printed are those asked for, not the span behind the two rates.
  std::printf("frames=%ld seconds=%.3f fps=%.2f refresh_hz=%.4f\n", frames, seconds, fps, refresh);
  return 0;
}
