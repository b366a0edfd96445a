// Times a program's start-up from outside: from exec to its main window (found by title) being mapped, and
// to its mode list and report list being filled, seen as dark text on the lists' light background in a
// capture of each list's inner area; then the peak resident size (VmHWM) and SIGTERM. The areas are the
// main window's cmbArray and lstHardware at 96 dpi. The areas are captured when the Damage extension says
// the window was drawn to, not on a timer: captures polled while the program still waits for the server's
// replies would queue in front of them and slow the very start being timed.
//   startup_probe TITLE PROGRAM [ARGS...]
// prints: mapped_ms=A filled_ms=B vmhwm_kb=C
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Area {
  int16_t x, y;
  uint16_t width, height;
};
// Inside the borders, left of the drop-down arrow: only an entry's text is dark there.
constexpr Area kModeList{12 + 4, 72 + 4, 116, 13};
constexpr Area kReportList{12 + 4, 208 + 4, 196, 96};

std::string title(xcb_connection_t* c, xcb_window_t window) {
  auto* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  std::string name;
  if (r != nullptr) name.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  std::free(r);
  return name;
}

// Whether the area shows text: dark pixels on a painted, light background. A window the program has not
// painted yet shows what the screen held before (the root's black), so dark pixels alone prove nothing.
// False also while the window cannot be read yet.
bool hasText(xcb_connection_t* c, xcb_window_t window, const Area& a) {
  auto* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, a.x, a.y, a.width, a.height, ~0u), nullptr);
  if (image == nullptr) return false;
  const uint8_t* p = xcb_get_image_data(image);
  const int length = xcb_get_image_data_length(image);
  int dark = 0;
  int light = 0;
  for (int i = 0; i + 3 < length; i += 4) {
    const uint8_t darkest = std::min({p[i], p[i + 1], p[i + 2]});
    const uint8_t lightest = std::max({p[i], p[i + 1], p[i + 2]});
    if (lightest < 96) ++dark;
    if (darkest > 192) ++light;
  }
  std::free(image);
  return dark > 0 && light > length / 4 / 2;
}

long peakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_probe TITLE PROGRAM [ARGS...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "startup_probe: no X display\n");
    return 1;
  }
  // The version is asked before the program starts, as Damage wants it before its first request.
  const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
  if (damageExtension == nullptr || damageExtension->present == 0) {
    std::fprintf(stderr, "startup_probe: the X server has no Damage extension\n");
    return 1;
  }
  std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  const uint8_t damageNotify = damageExtension->first_event + XCB_DAMAGE_NOTIFY;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    std::perror("startup_probe: exec");
    std::_Exit(127);
  }
  double mapped = -1, filled = -1;
  xcb_window_t window = 0;
  // Every top-level window gets its damage when it is created, so that nothing it draws goes unseen and no
  // capture is needed before the first drawing. A window damaged before it was known to be ours
  // (NON_EMPTY reports once until the damage is subtracted) is captured when it is mapped.
  std::map<xcb_window_t, xcb_damage_damage_t> damages;
  std::set<xcb_window_t> damaged;
  bool drawn = false;
  const auto deadline = start + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (window != 0 && drawn) {
      xcb_damage_subtract(c, damages[window], XCB_NONE, XCB_NONE);
      if (hasText(c, window, kModeList) && hasText(c, window, kReportList)) {
        filled = msSince(start);
        break;
      }
      drawn = false;
    }
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (e == nullptr) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 20);
      continue;
    }
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(e);
      if (created->parent == root) {
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damages[created->window] = damage;
      }
    } else if (type == XCB_MAP_NOTIFY && window == 0) {
      const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
      if (m->event == root && title(c, m->window) == argv[1]) {
        mapped = msSince(start);
        window = m->window;
        if (damages.count(window) == 0) {  // created before the probe listened: captured once now
          damages[window] = xcb_generate_id(c);
          xcb_damage_create(c, damages[window], window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          damaged.insert(window);
        }
        drawn = damaged.count(window) != 0;
      }
    } else if (type == damageNotify) {
      const auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(e);
      if (notify->drawable == window) {
        drawn = true;
      } else {
        damaged.insert(notify->drawable);
      }
    }
    std::free(e);
  }
  const long peak = peakKb(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  xcb_disconnect(c);
  std::printf("mapped_ms=%.2f filled_ms=%.2f vmhwm_kb=%ld\n", mapped, filled, peak);
  return filled >= 0 ? 0 : 1;
}
