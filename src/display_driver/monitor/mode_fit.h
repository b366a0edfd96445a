// What a monitor's EDID says of one display mode: one of its own timings, inside its limits, or outside them.
#pragma once

#include <string>

#include "display_driver/monitor/edid.h"

namespace monitor {

// A mode as the display system defines it.
struct ModeTiming {
  int32_t width = 0;
  int32_t height = 0;
  double refreshHz = 0;
  double horizontalKHz = 0;
  double pixelClockMHz = 0;
};

// "declared" when a timing of the EDID (established, standard, detailed, a CTA video format) has the mode's
// size and a refresh within 0.5% of it; else "in range" or "out of range" against its range limits (0.5%
// allowed on the rates); "" when the EDID declares no such timing and gives no limits.
std::string monitorWord(const Edid& edid, const ModeTiming& mode);

// The line a test run of a mode outside the limits says first: "1024x768 85.00 Hz: the monitor's limits
// are 56–76 Hz, 30–83 kHz, 170 MHz; it may show nothing: any key ends the test".
std::string outOfRangeWarning(const RangeLimits& limits, int32_t width, int32_t height, double refreshHz);

}  // namespace monitor
