// The frames of --test for the user's own tools and eyes: --frames writes one CSV row per frame, --plot
// draws each mode's frame intervals over its run into a PNG, one panel per mode.
#pragma once

#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "mode_tests/measurement.h"

namespace measure {

// One mode's frames: its result (the mode's name, its nominal rate) and its completion stamps.
struct ModeFrames {
  const ModeTestResult* result = nullptr;
  const std::vector<dd::FlipStamp>* stamps = nullptr;
};

// "mode,frame,serial,ust_us,msc,interval_ms,present_mode,counted" and a row per frame; the first frame of a
// mode has no interval, and `counted` says "warm-up" for the frames the measurement leaves out.
QByteArray framesCsv(const std::vector<ModeFrames>& modes);

// A panel per mode, one above the other: the interval before each frame against the time since the mode's
// first frame, the nominal interval as a dashed line, each interval that missed vblanks marked in red, the
// warm-up's in grey.
QImage framesPlot(const std::vector<ModeFrames>& modes);

// The panel's size in pixels, for a reader of the picture.
constexpr int kPlotWidth = 960;
constexpr int kPanelHeight = 240;

}  // namespace measure
