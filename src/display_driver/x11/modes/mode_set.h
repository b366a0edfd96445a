// Setting the primary CRTC to one of its output's modes, and putting the desktop's configuration back.
#pragma once

#include <string>

#include <xcb/randr.h>

#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/modes.h"
#include "display_driver/x11/modes/placement.h"
#include "display_driver/x11/modes/screen_layout.h"

namespace x11 {

// Shows `mode` on the output's CRTC as modeSetChange works it out; the screen's new millimetres keep the
// dots per millimetre of `desktop`, the configuration saved before the first test mode.
void setCrtcMode(const Connection& connection, const PrimaryOutput& output, xcb_randr_mode_t mode,
                 const CrtcConfig& desktop);

// Puts `desktop` back as restoreChange works it out, `shown` being the mode we set. Returns the mode that
// stands in for a deleted desktop mode, in words; empty when the desktop's own came back, or when another
// program's mode was left.
std::string applyCrtcConfig(const Connection& connection, const CrtcConfig& desktop, xcb_randr_mode_t shown);

}  // namespace x11
