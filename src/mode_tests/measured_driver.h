// A root object that hands out the real driver wrapped in a recorder: every call goes on to the real one
// unchanged, and the recorder notes what a scripted run measures (when the mode was set and how it reads
// back, the desktop it brings back, each flip's completion stamps, whether another program took the
// screen, how long the restore took and what shows after it), so that the
// run itself is the button's, call for call.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "display_driver/directdraw.h"

namespace measure {

// What the recorder noted of one mode's run; `requested` is set before it starts.
struct RunRecord {
  std::chrono::steady_clock::time_point requested;
  std::optional<dd::ShownMode> desktop;  // read back just before the mode set: what its restore brings back
  std::optional<double> modeSetMs;
  std::optional<dd::ShownMode> testMode;  // read back once set
  std::optional<double> firstFrameMs;
  std::vector<dd::FlipStamp> stamps;
  std::optional<double> restoreMs;
  std::optional<dd::ShownMode> afterRestore;  // read back once restored
  QString startFailure;  // the first failed call before the first frame
  int32_t startFailureCode = dd::DD_OK;  // its DirectDraw code, DDERR_GENERIC for another failure
  bool parked = false;   // after the first frame, the driver found another program on the screen or the mode
};

// Its drivers record into `*record`.
std::shared_ptr<dd::DirectX7> makeMeasuredRoot(std::shared_ptr<dd::DirectX7> real, std::shared_ptr<RunRecord> record);

}  // namespace measure
