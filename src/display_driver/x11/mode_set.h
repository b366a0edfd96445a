// Setting the primary CRTC to one of its output's modes, and putting the desktop's configuration back.
#pragma once

#include <cstdint>
#include <vector>

#include <xcb/randr.h>

#include "display_driver/x11/connection.h"
#include "display_driver/x11/modes.h"

namespace x11 {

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
};

// Where a CRTC shows on the screen, in screen pixels.
struct ScreenRect {
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

// The CRTC's configuration now, with the screen's size.
CrtcConfig readCrtcConfig(const Connection& connection, xcb_randr_crtc_t crtc);

// The rectangle the CRTC covers now, and the id of the mode it shows.
ScreenRect crtcRect(const Connection& connection, xcb_randr_crtc_t crtc, xcb_randr_mode_t* mode = nullptr);

// Shows `mode` on the output's CRTC (keeping its place, rotation and outputs), the screen sized to fit.
void setCrtcMode(const Connection& connection, const PrimaryOutput& output, xcb_randr_mode_t mode);

// Puts the CRTC and the screen back to `config`.
void applyCrtcConfig(const Connection& connection, const CrtcConfig& config);

}  // namespace x11
