// The arithmetic of a mode's pacing, its verdict and the texts of its result.
#include "mode_tests/measurement.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace measure {

namespace {

// Reduces a mode's completion stamps to figures, judges them and puts the result into words. The
// pacing leaves the warm-up frames out, fits the refresh rate over the rest and gathers the
// spread, the longest interval and the missed vblanks. The judgements build on one another: the
// outcome and the reason why a rate cannot be measured come first, the comparison with the nominal
// rate relies on that reason being absent, and the pass relies on both. The text line and the JSON
// ask the same judgements, so the two agree. A value that was not measured stays an empty optional
// and becomes null in the JSON.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Hz and milliseconds in the JSON with the decimals they carry, not the binary tail of a double.
QJsonValue rounded(std::optional<double> value, int decimals) {
  if (!value) return QJsonValue(QJsonValue::Null);
  // With 2 decimals, 59.94006 becomes 5994.006, then 5994, then 59.94.
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

QJsonValue textOrNull(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

QString sizeText(const ModeTestResult& r) { return QString::number(r.width) + "x" + QString::number(r.height); }

// Only exactly 1 takes the singular: 0 gives "0 frames".
QString counted(int64_t n, const char* one, const char* many) {
  return QString::number(n) + " " + (n == 1 ? one : many);
}

void countMode(PresentModeCounts& counts, dd::PresentMode mode) {
  switch (mode) {
    case dd::PresentMode::Copy: ++counts.copy; break;
    case dd::PresentMode::Flip: ++counts.flip; break;
    case dd::PresentMode::Skip: ++counts.skip; break;
    case dd::PresentMode::SuboptimalCopy: ++counts.suboptimalCopy; break;
  }
}

// The least-squares fit of UST over MSC: the refresh and half its 95% interval, from the slope's standard error.
void fitRefresh(const std::vector<dd::FlipStamp>& stamps, size_t from, Pacing& p) {
  // The residuals are divided by n - 2 below, so more than two stamps are needed; pacingOf calls
  // this only from kFewestFramesToFit counted frames on.
  const size_t n = stamps.size() - from;
  // Relative to the first counted stamp, so that the sums keep their precision.
  const dd::FlipStamp& first = stamps[from];
  // x is in vblanks and y in microseconds. Each value is converted before the subtraction, so a
  // stamp below the first gives a negative number and cannot wrap.
  auto x = [&](size_t i) { return static_cast<double>(stamps[i].msc) - static_cast<double>(first.msc); };
  auto y = [&](size_t i) { return static_cast<double>(stamps[i].ust) - static_cast<double>(first.ust); };
  double meanX = 0;
  double meanY = 0;
  for (size_t i = from; i < stamps.size(); ++i) {
    meanX += x(i);
    meanY += y(i);
  }
  meanX /= static_cast<double>(n);
  meanY /= static_cast<double>(n);
  double sxx = 0;
  double sxy = 0;
  double syy = 0;
  for (size_t i = from; i < stamps.size(); ++i) {
    const double dx = x(i) - meanX;
    const double dy = y(i) - meanY;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // Written as negations so that a NaN ends here too. Without a rising line there is no period,
  // and both refresh fields stay unset.
  if (!(sxx > 0) || !(sxy > 0)) return;
  // The slope is microseconds per vblank. As x is the vblank count and not the frame number, a
  // missed vblank does not bend the line: (0, 0), (1, 16667) and (3, 50001) all lie on the slope
  // 16667, which is 60.00 Hz.
  const double periodUs = sxy / sxx;
  // What the line leaves unexplained. Rounding can take it just below zero for a near-perfect fit,
  // and the square root would then be NaN.
  const double residuals = std::max(0.0, syy - periodUs * sxy);
  const double periodError = std::sqrt(residuals / static_cast<double>(n - 2) / sxx);
  p.refreshHz = 1e6 / periodUs;
  // The rate is 1e6 / period, so a small error in the period is scaled by 1e6 / period²: 2 µs on
  // 16667 µs is about 0.007 Hz.
  p.refreshErrorHz = 1e6 * studentT95(static_cast<int>(n - 2)) * periodError / (periodUs * periodUs);
}

// The wording for the text line, where a run that was too short also tells how many frames it had
// and how many it needed.
QString noteText(const ModeTestResult& r) {
  switch (r.refreshNote()) {
    case RefreshNote::SoftwareClock: return "software clock";
    case RefreshNote::Emulated: return "emulated mode";
    case RefreshNote::NoTiming: return "the mode has no timing";
    case RefreshNote::TooShort:
      return counted(r.pacing.countedFrames, "frame", "frames") + " after the warm-up, " +
             QString::number(kFewestFramesToFit) + " needed";
    case RefreshNote::None: break;
  }
  return {};
}

// Short fixed words for the JSON, without the counts, so that a reader can compare them. No note
// gives an empty text, which textOrNull turns into null.
QString noteName(RefreshNote note) {
  switch (note) {
    case RefreshNote::SoftwareClock: return "software clock";
    case RefreshNote::Emulated: return "emulated mode";
    case RefreshNote::NoTiming: return "no timing";
    case RefreshNote::TooShort: return "too short";
    case RefreshNote::None: break;
  }
  return {};
}

QString outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Failed: return "failed";
    case Outcome::Interrupted: return "interrupted";
    case Outcome::Parked: return "parked";
  }
  return {};
}

// A run without a recorded end gives null, and so would a value outside the enumeration.
QJsonValue endedByName(std::optional<EndedBy> ended) {
  if (!ended) return QJsonValue(QJsonValue::Null);
  switch (*ended) {
    case EndedBy::Time: return "time";
    case EndedBy::Key: return "key";
    case EndedBy::Signal: return "signal";
    case EndedBy::ConnectionLost: return "connectionLost";
  }
  return QJsonValue(QJsonValue::Null);
}

}  // namespace

// The two-sided 95% quantile of Student's t, by which a standard error is multiplied to give half
// the interval. It falls from 12.706 at one degree of freedom towards 1.96 as the degrees grow.
double studentT95(int degrees) {
  static constexpr std::array<double, 30> kTable{12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                                 2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                                 2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  // Keeps the index below from going under 0.
  if (degrees < 1) degrees = 1;
  // One degree of freedom is at index 0, so 30 reads the last entry, 2.042.
  if (degrees <= 30) return kTable[static_cast<size_t>(degrees - 1)];
  // Beyond the table, the Cornish-Fisher expansion about the normal quantile.
  const double z = 1.959964;
  const double v = degrees;
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  const double z7 = z5 * z * z;
  // At 31 degrees this gives about 2.040, so the curve goes on from the table's 2.042 without a
  // jump.
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
}

Pacing pacingOf(const std::vector<dd::FlipStamp>& stamps) {
  Pacing p;
  p.frames = static_cast<int>(stamps.size());
  // Present modes are counted over the whole run, the warm-up included, unlike the figures below.
  for (const dd::FlipStamp& s : stamps) countMode(p.presentModes, s.mode);
  // A run shorter than the warm-up gets `from` equal to its size, and so 0 counted frames.
  const size_t from = std::min(stamps.size(), static_cast<size_t>(kWarmUpFrames));
  p.countedFrames = static_cast<int>(stamps.size() - from);
  if (p.countedFrames >= kFewestFramesToFit) fitRefresh(stamps, from, p);
  // One frame has no interval: the spread and the longest stay unset, not 0.
  if (p.countedFrames < 2) return p;

  double sum = 0;
  double squares = 0;
  double longest = 0;
  // Starts one past the first counted frame, whose own interval began in the warm-up.
  for (size_t i = from + 1; i < stamps.size(); ++i) {
    const double interval = (static_cast<double>(stamps[i].ust) - static_cast<double>(stamps[i - 1].ust)) / 1000.0;
    sum += interval;
    squares += interval * interval;
    longest = std::max(longest, interval);
    // From vblank 100 to 103 two were missed. The comparison comes before the subtraction, so a
    // count that stands still or goes back adds nothing.
    if (stamps[i].msc > stamps[i - 1].msc + 1) p.missedVblanks += static_cast<int64_t>(stamps[i].msc - stamps[i - 1].msc - 1);
  }
  // Counted frames enclose one interval fewer than their number.
  const double n = static_cast<double>(p.countedFrames - 1);
  const double mean = sum / n;
  // Mean of the squares less the square of the mean: for 10 and 20 ms, 250 - 225 = 25, so 5 ms.
  // Equal intervals can round to just below zero, hence the max.
  p.intervalStdDevMs = std::sqrt(std::max(0.0, squares / n - mean * mean));
  p.maxIntervalMs = longest;
  return p;
}

// The tolerance is a percentage of the nominal rate: 0.5 at 60 Hz allows 0.3 Hz either way, so
// 59.8 agrees and 59.6 does not. Without a nominal rate there is never a mismatch.
bool refreshMismatch(double nominalHz, double measuredHz, double tolerancePct) {
  return nominalHz > 0 && std::abs(measuredHz - nominalHz) > tolerancePct / 100.0 * nominalHz;
}

// The first that applies wins: an interrupted run that also carries an error counts as
// interrupted, and a parked one with an error as failed.
Outcome ModeTestResult::outcome() const {
  if (interrupted) return Outcome::Interrupted;
  if (!error.isEmpty()) return Outcome::Failed;
  if (parked) return Outcome::Parked;
  return Outcome::Ok;
}

// Gives the first reason that applies, the mode's own before the run's: an emulated mode on the
// software clock reads as emulated. None has two meanings, nothing shown or a rate that can be
// compared, so a caller must ask shown() as well.
RefreshNote ModeTestResult::refreshNote() const {
  if (!shown()) return RefreshNote::None;
  if (nominalHz <= 0) return RefreshNote::NoTiming;
  if (emulated) return RefreshNote::Emulated;
  if (clock == dd::PresentClock::Software) return RefreshNote::SoftwareClock;
  if (!pacing.refreshHz) return RefreshNote::TooShort;
  return RefreshNote::None;
}

std::optional<RefreshCheck> ModeTestResult::refreshCheck() const {
  if (!shown()) return std::nullopt;
  if (refreshNote() != RefreshNote::None) return RefreshCheck::NotMeasurable;
  // The rate is set here: for a shown mode, refreshNote answers None only after finding it.
  return refreshMismatch(nominalHz, *pacing.refreshHz, criteria.tolerancePct) ? RefreshCheck::Mismatch : RefreshCheck::Ok;
}

// A rate that could not be measured does not fail the mode; only a proven mismatch does.
bool ModeTestResult::passed() const {
  return outcome() == Outcome::Ok && refreshCheck() != RefreshCheck::Mismatch && !tooManyMissed();
}

// Builds "size rate: facts: verdict", for example "1024x768 60.00 Hz: set in 120 ms, first frame
// 150 ms, ...: ok". The verdict begins with the outcome, and findings about the refresh and the
// missed vblanks are added after semicolons.
QString resultLine(const ModeTestResult& r) {
  QString head = sizeText(r);
  if (r.nominalHz > 0) head += " " + fixed(r.nominalHz, 2) + " Hz";
  if (r.emulated) head += " (emulated)";
  const Pacing& p = r.pacing;
  QStringList facts;
  if (r.modeSetMs) facts << "set in " + fixed(*r.modeSetMs, 0) + " ms";
  if (r.firstFrameMs) facts << "first frame " + fixed(*r.firstFrameMs, 0) + " ms";
  // Frames, misses and the desktop's return are told only of a mode that was set; a run that
  // failed earlier goes on to its verdict.
  if (r.modeSetMs) {
    QString frames = counted(p.frames, "frame", "frames");
    if (p.refreshHz) frames += " at " + fixed(*p.refreshHz, 2) + " ± " + fixed(p.refreshErrorHz.value_or(0), 2) + " Hz";
    if (p.intervalStdDevMs) {
      frames += " (σ " + fixed(*p.intervalStdDevMs, 1) + " ms, longest " + fixed(p.maxIntervalMs.value_or(0), 1) + " ms)";
    }
    facts << frames << counted(p.missedVblanks, "vblank missed", "vblanks missed");
    if (p.presentModes.skip > 0) facts << counted(p.presentModes.skip, "present skipped", "presents skipped");
    if (p.presentModes.suboptimalCopy > 0) {
      facts << counted(p.presentModes.suboptimalCopy, "suboptimal copy", "suboptimal copies");
    }
    // The other ends are named; a run that lasted its full time gets no remark.
    if (r.endedBy == EndedBy::Key) facts << "ended by a key";
    if (r.endedBy == EndedBy::Signal) facts << "ended by a signal";
    if (r.endedBy == EndedBy::ConnectionLost) facts << "connection lost";
    facts << (r.desktopBack ? "desktop back in " + fixed(r.restoreMs.value_or(0), 0) + " ms" : "desktop not back");
  }
  QString verdict;
  switch (r.outcome()) {
    case Outcome::Ok: verdict = "ok"; break;
    case Outcome::Failed: verdict = "failed: " + r.error; break;
    case Outcome::Interrupted: verdict = "interrupted"; break;
    case Outcome::Parked: verdict = "parked: another program took the screen"; break;
  }
  if (r.refreshCheck() == RefreshCheck::Mismatch) {
    // The sign picks the word and the size is printed without it: 59.50 measured against 60 is
    // -0.83, told as "0.83% below nominal". A mismatch implies both a measured rate and a nominal
    // one above 0.
    const double off = 100.0 * (*p.refreshHz - r.nominalHz) / r.nominalHz;
    verdict += "; refresh mismatch: measured " + fixed(std::abs(off), 2) + "% " + (off < 0 ? "below" : "above") +
               " nominal";
  } else if (r.refreshCheck() == RefreshCheck::NotMeasurable) {
    verdict += "; refresh not measurable (" + noteText(r) + ")";
  }
  if (r.shown() && r.tooManyMissed()) {
    verdict += "; too many vblanks missed (" + QString::number(p.missedVblanks) + ", " +
               QString::number(r.criteria.maxMissed) + " allowed)";
  }
  return head + ": " + (facts.isEmpty() ? "" : facts.join(", ") + ": ") + verdict;
}

namespace {

}  // namespace

QJsonObject resultJson(const ModeTestResult& r) {
  const Pacing& p = r.pacing;
  const std::optional<RefreshCheck> check = r.refreshCheck();
  // Stays null when refreshCheck gives no answer, that is when the mode was not shown.
  QJsonValue checkValue(QJsonValue::Null);
  if (check == RefreshCheck::Ok) checkValue = "ok";
  if (check == RefreshCheck::Mismatch) checkValue = "mismatch";
  if (check == RefreshCheck::NotMeasurable) checkValue = "not measurable";
  const QJsonObject modes{{"copy", p.presentModes.copy},
                          {"flip", p.presentModes.flip},
                          {"skip", p.presentModes.skip},
                          {"suboptimalCopy", p.presentModes.suboptimalCopy}};
  // Counts that mean something only for a shown mode are null otherwise, so that a 0 is not read
  // as "none missed". The warm-up is what pacingOf left out, and so every frame of a run that
  // ended within it.
  return QJsonObject{
      {"requested", r.requested},
      {"width", r.width},
      {"height", r.height},
      {"bitsPerPixel", r.bitsPerPixel},
      {"nominalHz", rounded(r.nominalHz > 0 ? std::optional<double>(r.nominalHz) : std::nullopt, 2)},
      {"result", outcomeName(r.outcome())},
      {"error", textOrNull(r.error)},
      {"clock", clockName(r.clock)},
      {"modeSetMs", rounded(r.modeSetMs, 2)},
      {"firstFrameMs", rounded(r.firstFrameMs, 2)},
      {"frames", p.frames},
      {"warmUpFrames", p.frames - p.countedFrames},
      {"measuredHz", rounded(p.refreshHz, 3)},
      {"measuredHzError", rounded(p.refreshErrorHz, 3)},
      {"intervalStdDevMs", rounded(p.intervalStdDevMs, 3)},
      {"maxIntervalMs", rounded(p.maxIntervalMs, 3)},
      {"missedVblanks", r.shown() ? QJsonValue(static_cast<qint64>(p.missedVblanks)) : QJsonValue(QJsonValue::Null)},
      {"tooManyMissed", r.shown() ? QJsonValue(r.tooManyMissed()) : QJsonValue(QJsonValue::Null)},
      {"refreshCheck", checkValue},
      {"refreshNote", textOrNull(noteName(r.refreshNote()))},
      {"presentModes", r.shown() ? QJsonValue(modes) : QJsonValue(QJsonValue::Null)},
      {"restoreMs", rounded(r.restoreMs, 2)},
      {"desktopBack", r.desktopBack},
      {"emulated", r.emulated},
      {"endedBy", endedByName(r.endedBy)},
      {"monitor", r.monitor.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.monitor)},
  };
}

QJsonObject testsJson(const QString& display, const QString& output, const dd::ShownMode& desktop,
                      const Criteria& criteria, const std::vector<ModeTestResult>& results, const QString& signal) {
  // The tests keep the order of `results`.
  QJsonArray tests;
  for (const ModeTestResult& r : results) tests.append(resultJson(r));
  return QJsonObject{
      {"schemaVersion", 1},
      {"display", display},
      {"output", output},
      {"desktop", QJsonObject{{"width", desktop.width},
                              {"height", desktop.height},
                              {"refreshHz", rounded(desktop.refreshHz, 2)}}},
      {"tolerancePct", criteria.tolerancePct},
      {"maxMissed", static_cast<qint64>(criteria.maxMissed)},
      {"interruptedBy", textOrNull(signal)},
      {"tests", tests},
  };
}

QString clockName(dd::PresentClock clock) {
  switch (clock) {
    case dd::PresentClock::Display: return "display";
    case dd::PresentClock::Software: return "software";
    case dd::PresentClock::Compositor: return "compositor";
  }
  return {};
}

// The same words are the keys of "presentModes" in resultJson and fill the CSV's present_mode
// column, so a change here has to be made there too.
QString presentModeName(dd::PresentMode mode) {
  switch (mode) {
    case dd::PresentMode::Copy: return "copy";
    case dd::PresentMode::Flip: return "flip";
    case dd::PresentMode::Skip: return "skip";
    case dd::PresentMode::SuboptimalCopy: return "suboptimalCopy";
  }
  return {};
}

}  // namespace measure
