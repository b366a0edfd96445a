// Reading --test's mode list and matching it against the mode table.
#include "test_run/mode_request.h"

#include <QRegularExpression>
#include <QStringList>

namespace measure {

namespace {

// Reads the mode list in two steps: parseModeList checks the text alone, then matchModes looks
// each size up in the output's table and pairs it with its index. Either step gives up at the
// first bad part and hands the caller the text for its message, so a list is taken whole or not at
// all. Table loops start at 1 because entry 0 is unused.
QString sizeText(int32_t width, int32_t height) { return QString::number(width) + "x" + QString::number(height); }

}  // namespace

std::optional<ModeList> parseModeList(const QString& text, QString& why) {
  // Only the whole text counts: "all" as one part of a list goes to the pattern and is refused.
  if (text == "all") return ModeList{true, {}};
  // Anchored at the very end: "$" would also match before a final newline.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern("([1-9][0-9]{0,5})x([1-9][0-9]{0,5})(?:@([1-9][0-9]{0,3}))?"));
  ModeList list;
  // The split keeps empty parts, so an empty text or a trailing comma is refused as '' is not a
  // mode.
  for (const QString& part : text.split(',')) {
    const QRegularExpressionMatch m = pattern.match(part);
    if (!m.hasMatch()) {
      why = "'" + part + "' is not a mode (WxH, WxH@HZ or all)";
      return std::nullopt;
    }
    // The pattern's digit limits keep toInt within range. "1024x768@75" gives 1024, 768 and 75;
    // without the @ part the third capture is empty and the refresh is 0.
    list.modes.push_back(ModeRequest{part, m.captured(1).toInt(), m.captured(2).toInt(),
                                     m.captured(3).isEmpty() ? 0 : m.captured(3).toInt()});
  }
  return list;
}

std::optional<std::vector<MatchedRequest>> matchModes(const ModeList& list, const std::vector<DisplayModeEntry>& table,
                                                      QString& missing) {
  std::vector<MatchedRequest> matched;
  if (list.all) {
    for (size_t k = 1; k < table.size(); ++k) {
      const DisplayModeEntry& e = table[k];
      matched.push_back({ModeRequest{sizeText(e.Width, e.Height), e.Width, e.Height, 0}, static_cast<int>(k)});
    }
    return matched;
  }
  for (const ModeRequest& request : list.modes) {
    // 0 can stand for "not found" as no entry has that index. The first entry of the size wins,
    // and the requested refresh plays no part in the match: it is passed on unchecked.
    int found = 0;
    for (size_t k = 1; k < table.size() && found == 0; ++k) {
      if (table[k].Width == request.width && table[k].Height == request.height) found = static_cast<int>(k);
    }
    if (found == 0) {
      missing = sizeText(request.width, request.height);
      return std::nullopt;
    }
    // A size given twice is matched twice, and so run twice, in the order of the list.
    matched.push_back({request, found});
  }
  return matched;
}

QString sizesOf(const std::vector<DisplayModeEntry>& table) {
  QStringList sizes;
  for (size_t k = 1; k < table.size(); ++k) sizes << sizeText(table[k].Width, table[k].Height);
  return sizes.isEmpty() ? "none" : sizes.join(", ");
}

}  // namespace measure
