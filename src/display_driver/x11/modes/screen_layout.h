// Reading the screen through RandR: the desktop's CRTC configuration, saved before the first test mode,
// and the layout each change of a CRTC is worked out from.
#pragma once

#include <cstdint>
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

// The screen's size in pixels and in millimetres.
struct ScreenSize {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t mmWidth = 0;
  uint32_t mmHeight = 0;
  bool samePixels(const ScreenSize& o) const { return width == o.width && height == o.height; }
  bool operator==(const ScreenSize&) const = default;
};

// What SetCrtcConfig sets on one CRTC.
struct CrtcSetting {
  xcb_randr_crtc_t crtc = XCB_NONE;
  xcb_randr_mode_t mode = XCB_NONE;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
  std::vector<xcb_randr_output_t> outputs;
  bool operator==(const CrtcSetting&) const = default;
};

// Everything RandR needs to put one CRTC and the screen back exactly as they were: the CRTC's setting and
// the screen's size, with what a restore falls back on when the mode is gone or the others have moved.
struct CrtcConfig : CrtcSetting {
  ScreenSize screen;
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

// What an output offers now: its name, its modes, and how many of the first ones it prefers.
struct OutputOffer {
  std::string name;
  std::vector<xcb_randr_mode_t> modes;
  int preferred = 0;
};

// The screen as a change reads it inside its server grab: the modes, the changed CRTC's setting, every lit
// CRTC, the screen's size and size range, and (for a restore) what the desktop's output offers.
struct Layout {
  xcb_timestamp_t configTimestamp = 0;
  std::vector<xcb_randr_mode_info_t> modes;
  CrtcSetting crtc;
  std::vector<CrtcPlace> lit;  // the changed CRTC too, when it is lit
  ScreenSize screen;           // pixels only
  uint16_t minWidth = 0;
  uint16_t minHeight = 0;
  uint16_t maxWidth = 0;
  uint16_t maxHeight = 0;
  OutputOffer offer;

  const xcb_randr_mode_info_t* mode(xcb_randr_mode_t id) const;
  const CrtcPlace* find(xcb_randr_crtc_t crtc) const;
};

// "1024x768 at 60.0 Hz": a mode in the words messages use.
std::string describeMode(const xcb_randr_mode_info_t& mode);

// The screen as the connection's setup describes it: as it was when the connection was made.
ScreenSize setupScreen(const Connection& connection);

// The screen a RandR screen change reports. The server swaps the sizes in it while the screen's first CRTC
// is turned a quarter; they come back the right way round here.
ScreenSize changedScreen(const xcb_randr_screen_change_notify_event_t& change);

// The CRTC's configuration now, with the screen's size. RandR has no request for the screen's millimetres:
// `known` is the screen as last told (a setup or a screen change), scaled to the size the screen has now.
CrtcConfig readCrtcConfig(const Connection& connection, const PrimaryOutput& output, const ScreenSize& known);

// The layout around `crtc` now, with the offer of `output` unless that is XCB_NONE: the resources first, then
// all the rest in one wait.
Layout readLayout(const Connection& connection, xcb_randr_crtc_t crtc, xcb_randr_output_t output);

// The rectangle the CRTC covers now as this connection sees it. On Xwayland (`xwayland`, the output's) that
// is the mode this connection set, which other connections do not see, and its size, where the server
// answers with the monitor's.
ScreenRect crtcRect(const Connection& connection, xcb_randr_crtc_t crtc, bool xwayland = false);

// The mode the CRTC shows as this connection sees it (on Xwayland, the one this connection set).
xcb_randr_mode_t shownMode(const Connection& connection, xcb_randr_crtc_t crtc);

}  // namespace x11
