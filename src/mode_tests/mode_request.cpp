// Reading --test's mode list and matching it against the mode table and its refresh rates.
#include "mode_tests/mode_request.h"

#include <cmath>

#include <QRegularExpression>
#include <QStringList>

namespace measure {

namespace {

QString sizeText(int32_t width, int32_t height) { return QString::number(width) + "x" + QString::number(height); }

// "59.94", "60": the decimals a rate carries, two at most.
QString rateText(double hz) { return QString::number(std::round(hz * 100) / 100); }

QString ratesText(const std::vector<double>& rates) {
  QStringList texts;
  for (const double hz : rates) texts << rateText(hz);
  return texts.isEmpty() ? "none" : texts.join(", ") + " Hz";
}

// The search starts at 1 because entry 0 is unused, which leaves 0 free to mean "not found". When
// a size is listed twice, its first entry wins.
int findSize(const std::vector<DisplayModeEntry>& table, const ModeRequest& request) {
  for (size_t k = 1; k < table.size(); ++k) {
    if (table[k].Width == request.width && table[k].Height == request.height) return static_cast<int>(k);
  }
  return 0;
}

// The rate of `rates` nearest `wanted`, if within kRateMatchHz.
std::optional<double> nearestRate(const std::vector<double>& rates, double wanted) {
  std::optional<double> best;
  for (const double hz : rates) {
    // The comparison with the best so far is strict, so of two equally near rates the earlier one
    // stays. With rates 60.32 and 59.94 and 60 wanted, both are within range, and 59.94 replaces
    // 60.32 because 0.06 is less than 0.32.
    if (std::abs(hz - wanted) <= kRateMatchHz && (!best || std::abs(hz - wanted) < std::abs(*best - wanted))) best = hz;
  }
  return best;
}

}  // namespace

std::optional<ModeList> parseModeList(const QString& text, QString& why) {
  if (text == "all") return ModeList{true, {}};
  // Anchored at the very end: "$" would also match before a final newline.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      "([1-9][0-9]{0,5})x([1-9][0-9]{0,5})(?:@((?:0|[1-9][0-9]{0,3})(?:\\.[0-9]{1,3})?))?"));
  ModeList list;
  // The split keeps empty parts, so an empty text or a trailing comma yields a part that fails the
  // pattern and refuses the whole list.
  for (const QString& part : text.split(',')) {
    const QRegularExpressionMatch m = pattern.match(part);
    const double hz = m.captured(3).toDouble();
    // Without an "@" the third capture is empty and hz is 0, which stands for no rate asked for. A
    // written "@0" must therefore be refused, or it would pass for that.
    if (!m.hasMatch() || (!m.captured(3).isEmpty() && !(hz > 0))) {
      why = "'" + part + "' is not a mode (WxH, WxH@HZ or all)";
      return std::nullopt;
    }
    list.modes.push_back(ModeRequest{part, m.captured(1).toInt(), m.captured(2).toInt(), hz});
  }
  return list;
}

std::vector<double> distinctRates(const std::vector<double>& rates) {
  std::vector<double> distinct;
  for (const double hz : rates) {
    bool seen = false;
    // Each rate is compared with the ones kept, not with its neighbour: of 60.000, 60.004 and
    // 60.008 the second is dropped and the third stays, being 0.008 from the first.
    for (const double kept : distinct) seen = seen || std::abs(kept - hz) < 0.005;
    if (!seen) distinct.push_back(hz);
  }
  return distinct;
}

std::optional<std::vector<MatchedRequest>> matchModes(const ModeList& list, const std::vector<DisplayModeEntry>& table,
                                                      const std::vector<std::vector<double>>& rates, QString& why) {
  // An entry beyond the end of `rates` counts as having no rates.
  auto ratesOf = [&rates](size_t k) { return k < rates.size() ? distinctRates(rates[k]) : std::vector<double>{}; };
  std::vector<MatchedRequest> matched;
  if (list.all) {
    for (size_t k = 1; k < table.size(); ++k) {
      const DisplayModeEntry& e = table[k];
      // A size listed twice is run once at each of its rates.
      if (findSize(table, ModeRequest{{}, e.Width, e.Height, 0}) != static_cast<int>(k)) continue;
      const QString size = sizeText(e.Width, e.Height);
      const std::vector<double> sizeRates = ratesOf(k);
      // A size without a timing (a virtual server's) is run once, as the button runs it.
      if (sizeRates.size() <= 1) matched.push_back({ModeRequest{size, e.Width, e.Height, 0}, static_cast<int>(k)});
      if (sizeRates.size() <= 1) continue;
      for (const double hz : sizeRates) {
        // Only the text is rounded; the request keeps the driver's exact rate.
        matched.push_back({ModeRequest{size + "@" + rateText(hz), e.Width, e.Height, hz}, static_cast<int>(k)});
      }
    }
    return matched;
  }
  // Taken by copy, since the rate may be replaced below while the caller's list stays as it was.
  // One request that fails discards those already matched.
  for (ModeRequest request : list.modes) {
    const int found = findSize(table, request);
    const QString size = sizeText(request.width, request.height);
    if (found == 0) {
      // The caller puts "the output ... has " in front, so the text must read on from there.
      why = "no " + size + " mode; its sizes are " + sizesOf(table);
      return std::nullopt;
    }
    if (request.refreshHz > 0) {
      const std::vector<double> sizeRates = ratesOf(static_cast<size_t>(found));
      const std::optional<double> rate = nearestRate(sizeRates, request.refreshHz);
      if (!rate) {
        why = "no " + size + " mode at " + rateText(request.refreshHz) + " Hz; its rates at " + size + " are " +
              ratesText(sizeRates);
        return std::nullopt;
      }
      // From here the request carries the size's own rate: "1024x768@75" with a listed 75.03
      // becomes 75.03, while its text stays as given.
      request.refreshHz = *rate;
    }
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
