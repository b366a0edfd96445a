// What the program and its mode watchdog process tell each other over their socket: the desktop's
// configuration as words, the mode shown, and that all is well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display_driver/x11/modes/mode_set.h"

namespace x11 {

// The watchdog's end of the socket pair, in the watchdog process.
constexpr int kWatchdogSocket = 3;

// Program to watchdog, each message a kind and a value (32 bits each, in the machine's order):
//   kWatchdogDesktop, N: the desktop to put back, as N bytes of watchdogArguments' words joined by spaces;
//   kWatchdogShows, MODE: the mode about to be shown;
//   kWatchdogAllWell, 0: the desktop is back, nothing to put back until the next desktop.
// Watchdog to program: kWatchdogReady, once connected to the display. The program's end of the socket
// closing (the program ending, however it ends) ends the watchdog.
constexpr uint32_t kWatchdogAllWell = 0;
constexpr uint32_t kWatchdogDesktop = 1;
constexpr uint32_t kWatchdogShows = 2;
constexpr uint32_t kWatchdogReady = 1;
// Longer than any desktop's words: a longer message is not one of ours.
constexpr uint32_t kWatchdogMaxDesktopBytes = 4096;

// "CRTC MODE X Y ROTATION WIDTH HEIGHT MMWIDTH MMHEIGHT MODEWIDTH MODEHEIGHT XWAYLAND OUTPUT... / OTHERCRTC
// X Y WIDTH HEIGHT ...", all in decimal (XWAYLAND 0 or 1; five words for each of the other CRTCs). The mode's
// text is for messages only and stays behind.
std::vector<std::string> watchdogArguments(const CrtcConfig& desktop);

// The configuration back from those words; nothing when one is missing, not a number or out of range.
std::optional<CrtcConfig> parseWatchdogArguments(const std::vector<std::string_view>& words);

// The messages that tell the watchdog `desktop` and then `mode`, as one piece to send.
std::string watchdogWatchMessage(const CrtcConfig& desktop, uint32_t mode);

// The desktop of a kWatchdogDesktop message's text; nothing when its words are not a configuration.
std::optional<CrtcConfig> parseWatchdogDesktop(std::string_view text);

}  // namespace x11
