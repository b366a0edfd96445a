// The mode watchdog's records: a message into its fixed fields, and back, checked before use.
#include "display_driver/x11/run/watchdog_protocol.h"

#include <algorithm>
#include <cstring>

namespace x11 {

// Turns a message into the fixed-size record that crosses the socket, and back again. A message
// without a desktop becomes an all-zero record, whose kind is kAllWell; one with a desktop becomes
// kWatch, its two lists copied into fixed arrays with their counts beside them. Both directions
// refuse lists longer than those arrays instead of cutting them short.
std::optional<WatchdogRecord> watchdogRecord(const WatchdogMessage& message) {
  // Zeroed first, so array slots past the counts go out as zeros and not as leftover memory.
  WatchdogRecord r{};
  if (!message.desktop) return r;
  const CrtcConfig& d = *message.desktop;
  if (d.outputs.size() > kWatchdogMaxOutputs || d.others.size() > kWatchdogMaxOthers) return std::nullopt;
  r.kind = WatchdogRecord::kWatch;
  r.shown = message.shown;
  r.crtc = d.crtc;
  r.mode = d.mode;
  r.x = d.x;
  r.y = d.y;
  r.rotation = d.rotation;
  r.xwayland = d.xwayland ? 1 : 0;
  r.screenWidth = d.screen.width;
  r.screenHeight = d.screen.height;
  r.screenMmWidth = d.screen.mmWidth;
  r.screenMmHeight = d.screen.mmHeight;
  r.modeWidth = d.modeWidth;
  r.modeHeight = d.modeHeight;
  r.outputCount = static_cast<uint32_t>(d.outputs.size());
  std::copy(d.outputs.begin(), d.outputs.end(), r.outputs);
  r.otherCount = static_cast<uint32_t>(d.others.size());
  std::copy(d.others.begin(), d.others.end(), r.others);
  return r;
}

std::optional<WatchdogMessage> readWatchdogRecord(std::string_view bytes) {
  WatchdogRecord r;
  if (bytes.size() != sizeof r) return std::nullopt;
  // Copied out, since the packet's bytes need not be aligned for a record.
  std::memcpy(&r, bytes.data(), sizeof r);
  if (r.kind == WatchdogRecord::kAllWell) return WatchdogMessage{};
  // The counts must be checked before the assigns below use them as bounds: an outputCount of 17
  // would read past the 16 slots.
  if (r.kind != WatchdogRecord::kWatch || r.xwayland > 1 || r.outputCount > kWatchdogMaxOutputs ||
      r.otherCount > kWatchdogMaxOthers) {
    return std::nullopt;
  }
  CrtcConfig d;
  d.crtc = r.crtc;
  d.mode = r.mode;
  d.x = r.x;
  d.y = r.y;
  d.rotation = r.rotation;
  d.xwayland = r.xwayland == 1;
  d.screen.width = r.screenWidth;
  d.screen.height = r.screenHeight;
  d.screen.mmWidth = r.screenMmWidth;
  d.screen.mmHeight = r.screenMmHeight;
  d.modeWidth = r.modeWidth;
  d.modeHeight = r.modeHeight;
  d.outputs.assign(r.outputs, r.outputs + r.outputCount);
  d.others.assign(r.others, r.others + r.otherCount);
  return WatchdogMessage{d, r.shown};
}

}  // namespace x11
