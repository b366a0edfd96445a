// Matches a mode against the monitor's timings and range limits.
#include "display_driver/monitor/mode_fit.h"

#include <cmath>
#include <cstdio>

namespace monitor {

namespace {

// Judges a display mode against a decoded Edid. monitorWord first looks for the mode among all the
// timings the monitor lists, and only without a match compares its rates and clock with the range
// limits, so a listed mode counts as declared even when it lies outside them. The tolerance is
// relative: a listed 60 Hz accepts 59.7 to 60.3 Hz.
constexpr double kTolerance = 0.005;

// A listed rate of 0 means unknown and matches nothing.
bool sameRate(double a, double b) { return b > 0 && std::abs(a - b) <= kTolerance * b; }

// Interlaced timings are passed over, as ModeTiming cannot say that a mode is interlaced.
bool declares(const std::vector<Timing>& timings, const ModeTiming& mode) {
  for (const Timing& t : timings) {
    if (!t.interlaced && t.width == mode.width && t.height == mode.height && sameRate(mode.refreshHz, t.refreshHz)) {
      return true;
    }
  }
  return false;
}

// Widens both ends: 56 to 76 Hz accepts 55.72 to 76.38.
bool inside(double value, double low, double high) {
  return value >= low * (1 - kTolerance) && value <= high * (1 + kTolerance);
}

}  // namespace

std::string monitorWord(const Edid& edid, const ModeTiming& mode) {
  bool declared = declares(edid.establishedTimings, mode) || declares(edid.standardTimings, mode) ||
                  declares(edid.detailedTimings, mode);
  for (const Extension& ext : edid.extensions) {
    declared = declared || declares(ext.detailedTimings, mode);
    for (const VideoFormat& format : ext.videoFormats) declared = declared || declares({format.timing}, mode);
  }
  if (declared) return "declared";
  if (!edid.rangeLimits) return "";
  const RangeLimits& r = *edid.rangeLimits;
  // A maximum of 0 means no clock limit was given.
  const bool clockOk = r.maxPixelClockMHz == 0 || mode.pixelClockMHz <= r.maxPixelClockMHz * (1 + kTolerance);
  return inside(mode.refreshHz, r.minVerticalHz, r.maxVerticalHz) &&
                 inside(mode.horizontalKHz, r.minHorizontalKHz, r.maxHorizontalKHz) && clockOk
             ? "in range"
             : "out of range";
}

std::string outOfRangeWarning(const RangeLimits& r, int32_t width, int32_t height, double refreshHz) {
  char line[256];
  std::snprintf(line, sizeof line, "%dx%d %.2f Hz: the monitor's limits are %d\u2013%d Hz, %d\u2013%d kHz", width,
                height, refreshHz, r.minVerticalHz, r.maxVerticalHz, r.minHorizontalKHz, r.maxHorizontalKHz);
  std::string text = line;
  if (r.maxPixelClockMHz > 0) text += ", " + std::to_string(r.maxPixelClockMHz) + " MHz";
  return text + "; it may show nothing: any key ends the test";
}

}  // namespace monitor
