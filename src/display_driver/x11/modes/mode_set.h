// Setting the primary CRTC to one of its output's modes, and putting the desktop's configuration back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xcb/randr.h>

#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/modes.h"

namespace x11 {

// Where a CRTC shows on the screen, in screen pixels.
struct ScreenRect {
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Another lit CRTC of the screen and where it shows.
struct CrtcPlace {
  xcb_randr_crtc_t crtc = XCB_NONE;
  ScreenRect rect;
  bool operator==(const CrtcPlace&) const = default;
};

// Everything RandR needs to put one CRTC and the screen back exactly as they were.
struct CrtcConfig {
  xcb_randr_crtc_t crtc = XCB_NONE;
  xcb_randr_mode_t mode = XCB_NONE;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
  std::vector<xcb_randr_output_t> outputs;
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint32_t screenMmWidth = 0;
  uint32_t screenMmHeight = 0;
  // The mode's size and refresh, for a mode of the same size should this one be deleted meanwhile.
  uint16_t modeWidth = 0;
  uint16_t modeHeight = 0;
  std::string modeText;  // "1500x800 at 60.0 Hz"
  // The screen's other lit CRTCs as they were: while they stay so, the restore puts back the position and
  // the screen exactly; once another program has changed them, it fits the CRTC into their new layout.
  std::vector<CrtcPlace> others;
  // On Xwayland the screen is never resized, and a mode set holds for the connection that made it only.
  bool xwayland = false;
};

// "1024x768 at 60.0 Hz": a mode in the words messages use.
std::string describeMode(const xcb_randr_mode_info_t& mode);

// The CRTC's configuration now, with the screen's size.
CrtcConfig readCrtcConfig(const Connection& connection, const PrimaryOutput& output);

// The rectangle the CRTC covers now as this connection sees it, and the id of the mode it shows. On
// Xwayland (`xwayland`, the output's) that is the mode this connection set, which other connections do
// not see, and its size, where the server answers with the monitor's.
ScreenRect crtcRect(const Connection& connection, xcb_randr_crtc_t crtc, xcb_randr_mode_t* mode = nullptr,
                    bool xwayland = false);

// Shows `mode` on the output's CRTC (keeping its place, rotation and outputs), the screen sized to fit.
void setCrtcMode(const Connection& connection, const PrimaryOutput& output, xcb_randr_mode_t mode);
// The same from `now`, the CRTC's configuration as readCrtcConfig has just read it.
void setCrtcMode(const Connection& connection, const PrimaryOutput& output, xcb_randr_mode_t mode,
                 const CrtcConfig& now);

// The screen as one reading found it: its resources, CRTCs, size and the output's modes (what putting a
// CRTC back needs).
struct Layout;
// Reads what applyCrtcConfig(config) would read first, to be given to it later.
std::shared_ptr<const Layout> readLayoutFor(const Connection& connection, const CrtcConfig& config);
// The mode `crtc` showed in that reading, none for a CRTC dark or not read.
xcb_randr_mode_t shownMode(const Layout& layout, xcb_randr_crtc_t crtc);

// Puts the CRTC's mode and rotation back to `config`. While the other CRTCs are as `config` has them, the
// position and the screen (millimetres included) come back too; when another program has changed them
// meanwhile, the CRTC goes where it overlaps none of them (where that change left it, else its old place,
// else right of them all) and the screen becomes the union of the lit CRTCs. When the mode has been deleted
// meanwhile, the output shows a mode of the same size instead, else its preferred mode. `asRead`, a reading
// from readLayoutFor that no RandR event has reported a change since, spares reading the screen again; should
// the server find its configuration time out of date all the same, the screen is read again.
void applyCrtcConfig(const Connection& connection, const CrtcConfig& config, const Layout* asRead = nullptr);

}  // namespace x11
