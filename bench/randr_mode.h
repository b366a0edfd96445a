// The reference programs' own RandR mode switch, as small as xrandr's: the primary output's CRTC is set
// to a mode of the asked size with the screen resized around it, and the desktop's configuration put back.
#pragma once

#include <cstdint>
#include <vector>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace bench {

struct CrtcState {
  xcb_randr_crtc_t crtc = 0;
  xcb_randr_output_t output = 0;
  xcb_randr_mode_t mode = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
  std::vector<xcb_randr_output_t> outputs;
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint32_t mmWidth = 0;
  uint32_t mmHeight = 0;
  xcb_timestamp_t configTimestamp = 0;  // the screen resources' when the CRTC was set; 0 when not known
};

// The primary output's CRTC as it is now (throws std::runtime_error without RandR or a lit output).
CrtcState readPrimary(xcb_connection_t* c, xcb_window_t root);

// The id of the output's first mode of that size, 0 when it has none.
xcb_randr_mode_t findMode(xcb_connection_t* c, xcb_window_t root, xcb_randr_output_t output, int width, int height);

// Shows `mode` on the CRTC of `from` on a screen of exactly the mode's size (one output, as on the dummy server);
// returns the configuration now shown.
CrtcState showMode(xcb_connection_t* c, xcb_window_t root, const CrtcState& from, xcb_randr_mode_t mode, int width,
                   int height);

// Puts the saved configuration back, from the one shown now as read first (restoreShown after a reading).
void restore(xcb_connection_t* c, xcb_window_t root, const CrtcState& saved);

// Puts the saved configuration back from `shown`, what showMode set, when nobody has changed it since:
// nothing is read first, and the requests go out together, with one wait for all of them.
void restoreShown(xcb_connection_t* c, xcb_window_t root, const CrtcState& shown, const CrtcState& saved);

}  // namespace bench
