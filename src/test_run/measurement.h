// What one mode's scripted run measured, and the arithmetic and texts of it: the refresh fitted over the
// server's Present completion stamps, the spread of the frame interval, the vblanks missed, and the line
// and JSON object each mode gets. Pure functions: the run that collects the figures is mode_tests.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "display_driver/directdraw.h"

namespace measure {

// What a run's completion stamps tell, in the order the flips completed.
struct Pacing {
  int frames = 0;
  // Vertical refreshes per second of the server's clock, a least-squares fit of UST over MSC; none
  // without two completions at different refreshes.
  std::optional<double> refreshHz;
  // The standard deviation of the time between one completion and the next.
  double intervalStdDevMs = 0;
  // MSC steps beyond one from one completion to the next.
  int64_t missedVblanks = 0;
};

Pacing pacingOf(const std::vector<dd::FlipStamp>& stamps);

// Whether `measuredHz` is more than half a percent off `nominalHz`.
bool refreshMismatch(double nominalHz, double measuredHz);

enum class EndedBy { Time, Key };

// One mode's run as the command line reports it.
struct ModeTestResult {
  QString requested;  // as given: "800x600" or "1024x768@75"
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  double nominalHz = 0;  // of the mode read back once set; 0 when none was set
  bool emulated = false;
  QString error;  // empty when the run worked
  std::optional<double> modeSetMs;
  std::optional<double> firstFrameMs;
  std::optional<double> restoreMs;
  Pacing pacing;
  bool desktopBack = false;
  std::optional<EndedBy> endedBy;  // none when the run never showed a frame
  QString monitor;  // the monitor's word on the mode, as --report's rates give it; empty when it says nothing

  bool ok() const { return error.isEmpty(); }
  bool mismatch() const { return pacing.refreshHz && refreshMismatch(nominalHz, *pacing.refreshHz); }
};

// "800x600 60.32 Hz: set in 6 ms, first frame 21 ms, 299 frames at 60.00 Hz (σ 0.3 ms), 0 vblanks missed,
// desktop back in 2 ms: ok", without a line end.
QString resultLine(const ModeTestResult& result);

QJsonObject resultJson(const ModeTestResult& result);

// The whole --test --json document.
QJsonObject testsJson(const QString& display, const QString& output, const dd::ShownMode& desktop,
                      const std::vector<ModeTestResult>& results);

}  // namespace measure
