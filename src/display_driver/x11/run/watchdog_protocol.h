// What the program and its mode watchdog process tell each other over their socket: one fixed-size
// record per message, sent as one packet and read whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "display_driver/x11/modes/mode_set.h"

namespace x11 {

// The argument that starts the program's executable as its watchdog, and the watchdog's end of the socket
// pair in that process.
constexpr const char* kWatchdogRole = "--mode-watchdog";
constexpr int kWatchdogSocket = 3;
// The watchdog's process name and first argument. Nothing of "valdoro" is in them, so that the pattern a
// user kills the program by (pkill valdoro, pkill -f valdoro, killall valdoro) leaves it alive to put the
// desktop back; at most 15 characters, the most a process name keeps.
constexpr const char* kWatchdogName = "vd-watchdog";

// Watchdog to program: kWatchdogReady (32 bits), once connected to the display. The program's end of the
// socket closing (the program ending, however it ends) ends the watchdog.
constexpr uint32_t kWatchdogReady = 1;
// The watchdog's exit status when the display went before the program: there is nothing to watch any more.
constexpr int kWatchdogDisplayGone = 3;

// The most outputs on the desktop's CRTC and other lit CRTCs a record holds; a desktop with more is not watched.
constexpr uint32_t kWatchdogMaxOutputs = 16;
constexpr uint32_t kWatchdogMaxOthers = 32;

// Program to watchdog, in the machine's order (both ends are the same executable). kWatch: put the desktop
// back if the program goes while the CRTC shows `shown`; kAllWell: the desktop is back, nothing to put back.
struct WatchdogRecord {
  enum Kind : uint32_t { kAllWell = 0, kWatch = 1 };
  uint32_t kind;
  xcb_randr_mode_t shown;
  xcb_randr_crtc_t crtc;
  xcb_randr_mode_t mode;
  int16_t x;
  int16_t y;
  uint16_t rotation;
  uint16_t xwayland;  // 0 or 1
  uint16_t screenWidth;
  uint16_t screenHeight;
  uint32_t screenMmWidth;
  uint32_t screenMmHeight;
  uint16_t modeWidth;
  uint16_t modeHeight;
  uint32_t outputCount;
  xcb_randr_output_t outputs[kWatchdogMaxOutputs];
  uint32_t otherCount;
  CrtcPlace others[kWatchdogMaxOthers];
};
// No padding: every byte sent is a field's.
static_assert(std::has_unique_object_representations_v<WatchdogRecord>);

// What a record tells: the desktop to put back while the CRTC shows `shown`; no desktop when all is well.
// The mode's text is for messages only and stays behind.
struct WatchdogMessage {
  std::optional<CrtcConfig> desktop;
  xcb_randr_mode_t shown = XCB_NONE;
};

// The record of `message`; nothing when its desktop has more outputs or other CRTCs than a record holds.
std::optional<WatchdogRecord> watchdogRecord(const WatchdogMessage& message);

// The message in the bytes of one packet; nothing when they are not exactly a record of ours (its size,
// kind, counts and flag in range).
std::optional<WatchdogMessage> readWatchdogRecord(std::string_view bytes);

}  // namespace x11
