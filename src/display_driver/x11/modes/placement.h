// Working out a change of the primary CRTC from a reading of the screen, without asking the server: where
// the CRTC goes, the screen around the lit CRTCs, its millimetres, and the mode that stands in for a deleted
// desktop mode.
#pragma once

#include <optional>
#include <string>

#include <xcb/randr.h>

#include "display_driver/x11/modes/modes.h"
#include "display_driver/x11/modes/screen_layout.h"

namespace x11 {

// One CRTC's new setting and the screen it goes with.
struct CrtcChange {
  CrtcSetting crtc;
  ScreenSize screen;
  // The screen as it is, what a failed change puts back; RandR does not tell its millimetres, so they are
  // the desktop's dots per millimetre.
  ScreenSize screenBefore;
  std::string what;  // the mode and the output in words: "1024x768 at 60.0 Hz on VGA-0"
  // For a restore whose desktop mode has been deleted, the mode that stands in for it in words ("1920x1080 at
  // 60.0 Hz"); empty otherwise.
  std::string standIn;
};

// `size` with the dots per millimetre of `like` (its very millimetres when the pixels are the same), as
// xrandr keeps them when it resizes the screen.
ScreenSize withMillimetresOf(ScreenSize size, const ScreenSize& like);

// The rectangle `mode` covers at (x, y) on a CRTC turned by `rotation`.
ScreenRect shownRect(int16_t x, int16_t y, uint16_t rotation, const xcb_randr_mode_info_t& mode);

// Shows `mode` on the layout's CRTC, keeping its place, rotation and outputs (`output` when it has none), on
// the screen that is exactly the union of the lit CRTCs, with the dots per millimetre of `like`. On Xwayland
// the screen stays: it scales full-screen windows to the mode instead.
CrtcChange modeSetChange(const Layout& now, xcb_randr_mode_t mode, const PrimaryOutput& output,
                         const ScreenSize& like);

// Puts the CRTC's mode and rotation back to `desktop`. While the other lit CRTCs are as `desktop` has them,
// the position and the screen (millimetres included) come back too; when another program has changed them
// meanwhile, the CRTC goes where it overlaps none of them (where that change left it, else its old place,
// else right of them all) and the screen becomes the union of the lit CRTCs. When the desktop's mode has been
// deleted meanwhile, the output shows a mode of the same size instead, else its preferred mode; one larger
// than the desktop's is placed the same way, clear of every CRTC the desktop's did not overlap. Nothing when
// the CRTC shows a mode other than `shown` (the one we set) and the desktop's: another program chose it
// meanwhile (xrandr, a nested server's window resized), and it stays, with the screen that program made.
std::optional<CrtcChange> restoreChange(const CrtcConfig& desktop, xcb_randr_mode_t shown, const Layout& now);

}  // namespace x11
