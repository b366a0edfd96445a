// What paces Present's completions on the output: the display device behind the screen, the X server's own
// timer when it has none, or the compositor of a Wayland desktop.
#pragma once

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/modes.h"

namespace x11 {

// Asks the server for its rendering device (DRI3, DRI2, a vendor's direct-rendering GLX); without one,
// Present's vertical refresh is a software timer of the server's, whatever the mode says.
dd::PresentClock presentClock(const Connection& connection, const PrimaryOutput& output);

}  // namespace x11
