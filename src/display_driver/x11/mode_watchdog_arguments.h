// What the program and its mode watchdog process tell each other: the desktop's configuration as the
// watchdog's command-line words, and the values both ends send over their socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display_driver/x11/mode_set.h"

namespace x11 {

// The watchdog's end of the socket pair, in the watchdog process.
constexpr int kWatchdogSocket = 3;

// Program to watchdog: a mode id about to be shown, or this, meaning the desktop is back and it may end.
constexpr uint32_t kWatchdogAllWell = 0;
// Watchdog to program: connected to the display and watching.
constexpr uint32_t kWatchdogReady = 1;

// "CRTC MODE X Y ROTATION WIDTH HEIGHT MMWIDTH MMHEIGHT MODEWIDTH MODEHEIGHT XWAYLAND OUTPUT...", all in
// decimal (XWAYLAND 0 or 1). The mode's text is for messages only and stays behind.
std::vector<std::string> watchdogArguments(const CrtcConfig& desktop);

// The configuration back from those words; nothing when one is missing, not a number or out of range.
std::optional<CrtcConfig> parseWatchdogArguments(const std::vector<std::string_view>& words);

}  // namespace x11
