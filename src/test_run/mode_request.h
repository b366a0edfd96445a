// The modes --test is given: "all", or a comma-separated list of WxH and WxH@HZ, read and then matched
// against the output's mode list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "main_window/display_mode_entry.h"

namespace measure {

struct ModeRequest {
  QString text;           // as given, "1024x768@75"
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshHz = 0;  // 0: the refresh a run from the button takes
  bool operator==(const ModeRequest&) const = default;
};

struct ModeList {
  bool all = false;  // every entry of the mode list, in its order
  std::vector<ModeRequest> modes;
};

// The list read from `text`; nothing, with `why` set, when a part is not a mode.
std::optional<ModeList> parseModeList(const QString& text, QString& why);

// The requests for the mode table `table` (entry 0 unused): the list's own, or with `all` one per entry.
// Each is paired with its table entry's index; a size the table lacks sets `missing` to it and gives nothing.
struct MatchedRequest {
  ModeRequest request;
  int index = 0;
};
std::optional<std::vector<MatchedRequest>> matchModes(const ModeList& list, const std::vector<DisplayModeEntry>& table,
                                                      QString& missing);

// "1920x1080, 1024x768" of the table's entries.
QString sizesOf(const std::vector<DisplayModeEntry>& table);

}  // namespace measure
