// What one mode's scripted run measured, and the arithmetic and texts of it: the refresh fitted over the
// server's Present completion stamps after the warm-up, its confidence, the spread and the longest of the
// frame intervals, the vblanks missed, how the frames reached the screen, the verdict's three findings,
// and the line and JSON object each mode gets. Pure functions: the run that collects the figures is
// mode_tests.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "display_driver/directdraw.h"

namespace measure {

// The first present goes up at once (asynchronous) and the next one waits for the new mode's start: both
// are shown and counted as frames, but left out of the fit, the intervals and the missed vblanks.
constexpr int kWarmUpFrames = 2;
// Fewer frames after the warm-up measure no refresh.
constexpr int kFewestFramesToFit = 30;

struct PresentModeCounts {
  int copy = 0;
  int flip = 0;
  int skip = 0;
  int suboptimalCopy = 0;
  bool operator==(const PresentModeCounts&) const = default;
};

// What a run's completion stamps tell, in the order the flips completed.
struct Pacing {
  int frames = 0;         // every completion, the warm-up's included
  int countedFrames = 0;  // after the warm-up
  // Vertical refreshes per second of the server's clock, a least-squares fit of UST over MSC after the
  // warm-up, and half its 95% confidence interval; none below kFewestFramesToFit counted frames.
  std::optional<double> refreshHz;
  std::optional<double> refreshErrorHz;
  // The standard deviation and the longest of the intervals between counted completions; none below two.
  std::optional<double> intervalStdDevMs;
  std::optional<double> maxIntervalMs;
  // MSC steps beyond one from one counted completion to the next.
  int64_t missedVblanks = 0;
  // How every frame reached the screen, the warm-up's included.
  PresentModeCounts presentModes;
};

Pacing pacingOf(const std::vector<dd::FlipStamp>& stamps);

// Student's t for a two-sided 95% interval with `degrees` degrees of freedom (at least 1).
double studentT95(int degrees);

// Whether `measuredHz` is more than `tolerancePct` percent off `nominalHz`.
bool refreshMismatch(double nominalHz, double measuredHz, double tolerancePct);

enum class EndedBy { Time, Key, Signal, ConnectionLost };
enum class Outcome { Ok, Failed, Interrupted, Parked };
enum class RefreshCheck { Ok, Mismatch, NotMeasurable };
// Why a refresh is not measurable.
enum class RefreshNote { None, SoftwareClock, Emulated, NoTiming, TooShort };

// What a mode must meet besides running: --tolerance and --max-missed.
struct Criteria {
  double tolerancePct = 0.5;
  int64_t maxMissed = 0;
};

// One mode's run as the command line reports it.
struct ModeTestResult {
  QString requested;  // as given: "800x600" or "1024x768@75"
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  double nominalHz = 0;  // of the mode read back once set; 0 when none was set or it has no timing
  bool emulated = false;
  dd::PresentClock clock = dd::PresentClock::Display;
  QString error;  // empty when the run worked
  bool interrupted = false;  // a signal ended it
  bool parked = false;       // another program took the screen or the mode during it
  std::optional<double> modeSetMs;
  std::optional<double> firstFrameMs;
  std::optional<double> restoreMs;
  Pacing pacing;
  std::vector<dd::FlipStamp> stamps;  // every completion, for --frames and --plot
  bool desktopBack = false;
  std::optional<EndedBy> endedBy;  // none when the run never showed a frame
  QString monitor;  // the monitor's word on the mode, as --report's rates give it; empty when it says nothing
  Criteria criteria;

  Outcome outcome() const;
  bool shown() const { return pacing.frames > 0; }
  // None when no frame was shown.
  std::optional<RefreshCheck> refreshCheck() const;
  RefreshNote refreshNote() const;
  // Whether more vblanks were missed than allowed.
  bool tooManyMissed() const { return pacing.missedVblanks > criteria.maxMissed; }
  // The mode's part of the exit status: it ran, its refresh is no mismatch, it missed no more than allowed.
  bool passed() const;
};

// "800x600 60.32 Hz: set in 6 ms, first frame 21 ms, 299 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest
// 17.1 ms), 0 vblanks missed, desktop back in 2 ms: ok", without a line end.
QString resultLine(const ModeTestResult& result);

// Every key in every object, null where it does not apply.
QJsonObject resultJson(const ModeTestResult& result);

// The whole --test --json document; `signal` names the signal that stopped the tests, if one did.
QJsonObject testsJson(const QString& display, const QString& output, const dd::ShownMode& desktop,
                      const Criteria& criteria, const std::vector<ModeTestResult>& results,
                      const QString& signal = {});

// "display", "software", "compositor".
QString clockName(dd::PresentClock clock);
// "copy", "flip", "skip", "suboptimalCopy".
QString presentModeName(dd::PresentMode mode);

}  // namespace measure
