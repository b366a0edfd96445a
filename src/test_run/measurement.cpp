// The arithmetic of a mode's pacing and the texts of its result.
#include "test_run/measurement.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonValue>

namespace measure {

namespace {

// Turns completion stamps into a Pacing, and a finished ModeTestResult into a line of text or a
// JSON object. The result's ok() and mismatch() decide the verdict in both forms, so line and JSON
// agree, and testsJson wraps the objects of all runs with the output's data. No state is kept
// between calls. The share below is of the nominal rate: at 60 Hz it allows 0.3 Hz either way.
constexpr double kMismatchShare = 0.005;

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Hz and milliseconds in the JSON with the decimals they carry, not the binary tail of a double.
QJsonValue rounded(std::optional<double> value, int decimals) {
  // An unmeasured value becomes null, so that a reader can tell it from a measured 0.
  if (!value) return QJsonValue(QJsonValue::Null);
  // 59.9512 with 2 decimals: times 100 is 5995.12, rounded 5995, divided again 59.95.
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

QString sizeText(const ModeTestResult& r) { return QString::number(r.width) + "x" + QString::number(r.height); }

}  // namespace

Pacing pacingOf(const std::vector<dd::FlipStamp>& stamps) {
  Pacing p;
  p.frames = static_cast<int>(stamps.size());
  // One stamp gives no interval and no slope: the frame count stands, the refresh stays empty and
  // the rest 0.
  if (stamps.size() < 2) return p;
  // Relative to the first stamp, so that the sums keep their precision.
  const dd::FlipStamp& first = stamps.front();
  double meanMsc = 0;
  double meanUst = 0;
  for (const dd::FlipStamp& s : stamps) {
    meanMsc += static_cast<double>(s.msc - first.msc);
    meanUst += static_cast<double>(s.ust - first.ust);
  }
  meanMsc /= static_cast<double>(stamps.size());
  meanUst /= static_cast<double>(stamps.size());
  double mscSquares = 0;
  double products = 0;
  for (const dd::FlipStamp& s : stamps) {
    const double dm = static_cast<double>(s.msc - first.msc) - meanMsc;
    products += dm * (static_cast<double>(s.ust - first.ust) - meanUst);
    mscSquares += dm * dm;
  }
  // products / mscSquares is the fitted slope in microseconds per refresh, so its inverse times
  // 1e6 is Hz. MSC 0, 1, 2 at UST 0, 16667, 33333 gives squares 2 and products 33333, hence 60.00
  // Hz. With every stamp at the same MSC the squares are 0, and the test avoids the division.
  if (mscSquares > 0 && products > 0) p.refreshHz = 1e6 * mscSquares / products;

  double sum = 0;
  double squares = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double interval = static_cast<double>(stamps[i].ust - stamps[i - 1].ust) / 1000.0;
    sum += interval;
    squares += interval * interval;
    const uint64_t steps = stamps[i].msc - stamps[i - 1].msc;
    // A step from MSC 100 to 103 adds 2. Steps are unsigned, so the test also keeps a step of 0
    // from wrapping in the subtraction.
    if (steps > 1) p.missedVblanks += static_cast<int64_t>(steps - 1);
  }
  // There is one interval fewer than there are stamps.
  const double n = static_cast<double>(stamps.size() - 1);
  const double mean = sum / n;
  // The mean of the squares less the square of the mean: intervals of 16 and 18 ms give 290 - 289
  // = 1, so 1 ms. For nearly equal intervals rounding can push the difference just below 0, and
  // the max keeps the root from being NaN.
  p.intervalStdDevMs = std::sqrt(std::max(0.0, squares / n - mean * mean));
  return p;
}

bool refreshMismatch(double nominalHz, double measuredHz) {
  // An unknown nominal rate (0) is never a mismatch. For 60 Hz, 59.8 passes and 59.6 does not.
  return nominalHz > 0 && std::abs(measuredHz - nominalHz) > kMismatchShare * nominalHz;
}

QString resultLine(const ModeTestResult& r) {
  QString head = sizeText(r);
  if (r.nominalHz > 0) head += " " + fixed(r.nominalHz, 2) + " Hz";
  if (r.emulated) head += " (emulated)";
  QStringList facts;
  if (r.modeSetMs) facts << "set in " + fixed(*r.modeSetMs, 0) + " ms";
  if (r.firstFrameMs) facts << "first frame " + fixed(*r.firstFrameMs, 0) + " ms";
  // Frames, missed vblanks and the desktop's return are told only of a run that set its mode;
  // otherwise their zeros would read as measurements.
  if (r.modeSetMs) {
    QString frames = QString::number(r.pacing.frames) + (r.pacing.frames == 1 ? " frame" : " frames");
    if (r.pacing.refreshHz) {
      frames += " at " + fixed(*r.pacing.refreshHz, 2) + " Hz (σ " + fixed(r.pacing.intervalStdDevMs, 1) + " ms)";
    }
    facts << frames << QString::number(r.pacing.missedVblanks) + " vblanks missed";
    if (r.endedBy == EndedBy::Key) facts << "ended by a key";
    facts << (r.desktopBack ? "desktop back in " + fixed(r.restoreMs.value_or(0), 0) + " ms" : "desktop not back");
  }
  QString verdict = r.ok() ? "ok" : "failed: " + r.error;
  // A mismatch is added to the verdict without changing it: a run can be "ok, refresh mismatch:
  // ...".
  if (r.mismatch()) {
    // mismatch() holds only with a measured refresh and a nominal rate above 0, so neither the
    // dereference nor the division needs its own check. 59 Hz measured for 60 nominal is -1.67,
    // told as "1.67% below".
    const double off = 100.0 * (*r.pacing.refreshHz - r.nominalHz) / r.nominalHz;
    verdict += ", refresh mismatch: measured " + fixed(std::abs(off), 2) + "% " + (off < 0 ? "below" : "above") +
               " nominal";
  }
  return head + ": " + (facts.isEmpty() ? "" : facts.join(", ") + ": ") + verdict;
}

QJsonObject resultJson(const ModeTestResult& r) {
  QJsonObject o{
      {"requested", r.requested},
      {"width", r.width},
      {"height", r.height},
      {"bitsPerPixel", r.bitsPerPixel},
      {"nominalHz", rounded(r.nominalHz > 0 ? std::optional<double>(r.nominalHz) : std::nullopt, 2)},
      {"result", r.ok() ? "ok" : "failed"},
      {"modeSetMs", rounded(r.modeSetMs, 2)},
      {"firstFrameMs", rounded(r.firstFrameMs, 2)},
      {"frames", r.pacing.frames},
      {"measuredHz", rounded(r.pacing.refreshHz, 3)},
      {"intervalStdDevMs", rounded(r.pacing.intervalStdDevMs, 3)},
      {"missedVblanks", static_cast<qint64>(r.pacing.missedVblanks)},
      {"refreshMismatch", r.mismatch()},
      {"restoreMs", rounded(r.restoreMs, 2)},
      {"desktopBack", r.desktopBack},
      {"emulated", r.emulated},
      {"endedBy", r.endedBy ? QJsonValue(*r.endedBy == EndedBy::Key ? "key" : "time") : QJsonValue(QJsonValue::Null)},
  };
  o.insert("monitor", r.monitor.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.monitor));
  // The key exists only in failed results; "result" is there in both cases.
  if (!r.ok()) o.insert("error", r.error);
  return o;
}

QJsonObject testsJson(const QString& display, const QString& output, const dd::ShownMode& desktop,
                      const std::vector<ModeTestResult>& results) {
  QJsonArray tests;
  for (const ModeTestResult& r : results) tests.append(resultJson(r));
  return QJsonObject{
      {"display", display},
      {"output", output},
      {"desktop", QJsonObject{{"width", desktop.width},
                              {"height", desktop.height},
                              {"refreshHz", rounded(desktop.refreshHz, 2)}}},
      {"tests", tests},
  };
}

}  // namespace measure
