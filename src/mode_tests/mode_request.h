// The modes --test is given: "all", or a comma-separated list of WxH and WxH@HZ, read and then matched
// against the output's mode list and each size's refresh rates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "main_window/display_mode_entry.h"

namespace measure {

struct ModeRequest {
  QString text;         // as given, "1024x768@75"
  int32_t width = 0;
  int32_t height = 0;
  double refreshHz = 0;  // 0: the refresh a run from the button takes
  bool operator==(const ModeRequest&) const = default;
};

struct ModeList {
  bool all = false;  // every mode of the output: each size at each of its rates, in the list's order
  std::vector<ModeRequest> modes;
};

// The list read from `text`; nothing, with `why` set, when a part is not a mode.
std::optional<ModeList> parseModeList(const QString& text, QString& why);

// A requested rate matches one of the size's within this many Hz.
constexpr double kRateMatchHz = 0.5;

// The requests for the mode table `table` (entry 0 unused), whose entry k has the refresh rates `rates[k]`:
// the list's own, a WxH@HZ taking the size's rate nearest HZ, or with `all` one per size and rate. Each is
// paired with its table entry's index. A size the table lacks, or a rate the size lacks, gives nothing and
// sets `why` to what the output has instead ("no 640x480 mode at 1000 Hz; its rates at 640x480 are 59.94 Hz").
struct MatchedRequest {
  ModeRequest request;
  int index = 0;
};
std::optional<std::vector<MatchedRequest>> matchModes(const ModeList& list, const std::vector<DisplayModeEntry>& table,
                                                      const std::vector<std::vector<double>>& rates, QString& why);

// "1920x1080, 1024x768" of the table's entries.
QString sizesOf(const std::vector<DisplayModeEntry>& table);

// The rates once each (two within 0.005 Hz are one), in their order.
std::vector<double> distinctRates(const std::vector<double>& rates);

}  // namespace measure
