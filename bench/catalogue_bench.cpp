// The mode catalogue's driver work as GetDisplayModes does it (DirectDrawCreate, SetCooperativeLevel normal,
// GetDisplayModesEnum, GetCount, GetItem for each mode, release), timed with the primary output holding
// 25, 50, 100 and 200 modes of distinct sizes: modes it adds through RandR itself and removes at the end.
// Prints the median time per catalogue and per mode at each size, and the straight line through them.
//   catalogue_bench [RUNS] [COUNT...]   (DISPLAY: an X server the bench may add modes to, e.g. with-xorg.sh)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QWidget>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/driver.h"

namespace {

struct Added {
  xcb_randr_output_t output = 0;
  std::vector<xcb_randr_mode_t> modes;
};

xcb_randr_output_t primaryOutput(xcb_connection_t* c, xcb_window_t root) {
  auto* p = xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr);
  const xcb_randr_output_t output = p != nullptr ? p->output : 0;
  std::free(p);
  return output;
}

// The i-th made-up size: a grid of 20 widths by many heights, none of them a size the server has.
std::pair<uint16_t, uint16_t> sizeOf(int i) {
  return {static_cast<uint16_t>(648 + (i % 20) * 56), static_cast<uint16_t>(486 + (i / 20) * 26)};
}

void addModes(xcb_connection_t* c, xcb_window_t root, Added& added, int count) {
  while (static_cast<int>(added.modes.size()) < count) {
    const auto [w, h] = sizeOf(static_cast<int>(added.modes.size()));
    char name[32];
    const int length = std::snprintf(name, sizeof name, "bench%ux%u", w, h);
    xcb_randr_mode_info_t info{};
    info.width = w;
    info.height = h;
    info.hsync_start = static_cast<uint16_t>(w + 16);
    info.hsync_end = static_cast<uint16_t>(w + 96);
    info.htotal = static_cast<uint16_t>(w + 160);
    info.vsync_start = static_cast<uint16_t>(h + 3);
    info.vsync_end = static_cast<uint16_t>(h + 9);
    info.vtotal = static_cast<uint16_t>(h + 30);
    info.dot_clock = static_cast<uint32_t>(info.htotal) * info.vtotal * 60;
    info.name_len = static_cast<uint16_t>(length);
    auto* made = xcb_randr_create_mode_reply(c, xcb_randr_create_mode(c, root, info, static_cast<uint32_t>(length), name),
                                             nullptr);
    if (made == nullptr) {
      std::fprintf(stderr, "catalogue_bench: RandR CreateMode %s failed\n", name);
      std::exit(1);
    }
    xcb_randr_add_output_mode(c, added.output, made->mode);
    added.modes.push_back(made->mode);
    std::free(made);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void removeModes(xcb_connection_t* c, const Added& added) {
  for (xcb_randr_mode_t mode : added.modes) {
    xcb_randr_delete_output_mode(c, added.output, mode);
    xcb_randr_destroy_mode(c, mode);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

using Clock = std::chrono::steady_clock;

// One catalogue as GetDisplayModes makes it; returns the number of modes it listed, and in `listing` the
// moment the mode list was asked for (after the driver object and its cooperative level).
int catalogue(dd::DirectX7& dx, dd::WindowHandle window, Clock::time_point& listing) {
  std::shared_ptr<dd::DirectDraw7> driver = dx.DirectDrawCreate("");
  driver->SetCooperativeLevel(window, dd::DDSCL_NORMAL);
  listing = Clock::now();
  dd::DDSURFACEDESC2 desc{};
  std::shared_ptr<dd::DirectDrawEnumModes> modes = driver->GetDisplayModesEnum(0, desc);
  const int32_t count = modes->GetCount();
  for (int32_t i = 1; i <= count; ++i) modes->GetItem(i, desc);
  return count;
}

// The least-squares line through (modes, microseconds) and the largest relative distance of a point from it.
void fit(const char* what, const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / n;
  double worst = 0;
  for (auto [x, y] : points) worst = std::max(worst, std::abs(y - (intercept + slope * x)) / y);
  std::printf("fit, %s: %.2f us per mode + %.3f ms fixed; largest deviation from the line %.1f%%\n", what, slope,
              intercept / 1000.0, worst * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  std::vector<int> targets;
  for (int i = 2; i < argc; ++i) targets.push_back(std::atoi(argv[i]));
  if (targets.empty()) targets = {25, 50, 100, 200};
  QWidget window;
  const dd::WindowHandle handle = window.winId();

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  Added added;
  added.output = primaryOutput(c, root);
  int status = 0;
  std::vector<std::pair<double, double>> points;  // modes, microseconds per catalogue
  std::vector<std::pair<double, double>> listPoints;  // modes, microseconds of the listing alone
  try {
    auto dx = x11::makeDirectX7();
    Clock::time_point listing;
    const int own = catalogue(*dx, handle, listing);
    std::printf("%7s %9s %14s %12s %14s %16s\n", "modes", "runs", "ms/catalogue", "us/mode", "listing ms",
                "listing us/mode");
    for (int target : targets) {
      if (target > own) addModes(c, root, added, target - own);
      std::vector<double> times, listTimes;
      int listed = 0;
      for (int r = 0; r < runs + 3; ++r) {
        const auto t0 = Clock::now();
        listed = catalogue(*dx, handle, listing);
        const auto t1 = Clock::now();
        if (r < 3) continue;  // the first runs warm the caches and the server up
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        listTimes.push_back(std::chrono::duration<double, std::micro>(t1 - listing).count());
      }
      std::sort(times.begin(), times.end());
      std::sort(listTimes.begin(), listTimes.end());
      const double median = times[times.size() / 2];
      const double listMedian = listTimes[listTimes.size() / 2];
      points.emplace_back(listed, median);
      listPoints.emplace_back(listed, listMedian);
      std::printf("%7d %9d %14.3f %12.2f %14.3f %16.2f\n", listed, runs, median / 1000.0, median / listed,
                  listMedian / 1000.0, listMedian / listed);
    }
  } catch (const dd::DirectDrawError& e) {
    std::fprintf(stderr, "catalogue_bench: %s\n", e.what());
    status = 1;
  }
  removeModes(c, added);
  xcb_disconnect(c);
  fit("whole catalogue", points);
  fit("listing alone", listPoints);
  return status;
}
