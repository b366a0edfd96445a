// What the monitor says of the mode a scripted run is about to set, and the warning it gets first.
#pragma once

#include <QString>

#include "display_driver/directdraw.h"

namespace measure {

struct MonitorNote {
  QString word;     // "declared", "in range", "out of range"; empty when the monitor says nothing
  QString warning;  // one line for stderr before the switch when it is out of range; empty otherwise
};

// For the mode SetDisplayMode(width, height, .., refreshHz) would set: the size's usual mode with refresh 0,
// else the one nearest refreshHz. Asked of a driver of its own; a failure leaves the note empty (the run
// that follows says what failed).
MonitorNote monitorNote(dd::DirectX7& root, int32_t width, int32_t height, double refreshHz);

}  // namespace measure
