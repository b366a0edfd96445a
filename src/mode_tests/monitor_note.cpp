// Finds the rate a run sets among the size's rates, and the monitor's word on it.
#include "mode_tests/monitor_note.h"

#include <cmath>

#include "display_driver/monitor/mode_fit.h"

namespace measure {

namespace {

// Makes a driver of its own from the root, walks its mode list from item 1 to the first entry of
// the wanted size, and picks one of that entry's rates. The note takes its word from that rate,
// and a warning only when the word is "out of range" and the limits are known. monitorNote wraps
// this walk, so that a std::exception on the way becomes an empty note.
MonitorNote noteOf(dd::DirectDraw7& driver, int32_t width, int32_t height, double refreshHz) {
  dd::DDSURFACEDESC2 desc{};
  const std::shared_ptr<dd::DirectDrawEnumModes> modes = driver.GetDisplayModesEnum(0, desc);
  for (int32_t i = 1; i <= modes->GetCount(); ++i) {
    modes->GetItem(i, desc);
    if (desc.lWidth != width || desc.lHeight != height) continue;
    const std::vector<dd::ModeRate> rates = modes->GetRates(i);
    const dd::ModeRate* chosen = nullptr;
    for (const dd::ModeRate& rate : rates) {
      // With a refresh given, the strict less-than keeps the earlier of two equally near rates:
      // asked for 70, a 75 (5 off) replaces a 60 (10 off). With 0, the last rate marked usual
      // stays.
      const bool better = refreshHz > 0 ? chosen == nullptr || std::abs(rate.refreshHz - refreshHz) <
                                                                   std::abs(chosen->refreshHz - refreshHz)
                                        : rate.usual;
      if (better) chosen = &rate;
    }
    // Reached when the entry has no rates, or when refresh 0 finds none marked usual.
    if (chosen == nullptr) return {};
    MonitorNote note{QString::fromStdString(chosen->monitor), {}};
    const dd::MonitorInfo monitor = driver.GetMonitor();
    if (chosen->monitor == "out of range" && monitor.edid && monitor.edid->rangeLimits) {
      note.warning = QString::fromStdString(
          monitor::outOfRangeWarning(*monitor.edid->rangeLimits, width, height, chosen->refreshHz));
    }
    return note;
  }
  return {};
}

}  // namespace

MonitorNote monitorNote(dd::DirectX7& root, int32_t width, int32_t height, double refreshHz) {
  try {
    return noteOf(*root.DirectDrawCreate(""), width, height, refreshHz);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace measure
