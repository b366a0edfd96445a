// The primary output and its display modes, through RandR.
#pragma once

#include <vector>

#include <xcb/randr.h>

#include "display_driver/x11/connection.h"

namespace x11 {

struct PrimaryOutput {
  xcb_randr_output_t output = XCB_NONE;
  xcb_randr_crtc_t crtc = XCB_NONE;  // XCB_NONE when the output is not lit
  std::string name;
};

struct ModeSize {
  int32_t width;
  int32_t height;
  bool operator==(const ModeSize&) const = default;
};

// RandR's primary output, else the first connected output with a CRTC; throws when there is none.
PrimaryOutput findPrimaryOutput(const Connection& connection);

struct OutputMode {
  xcb_randr_mode_t id;
  ModeSize size;
};

// The output's modes in the server's order, every refresh rate and variant of a size included.
std::vector<OutputMode> outputModes(const Connection& connection, const PrimaryOutput& output);

// The output's modes in the server's order, each size once, at its first place.
std::vector<ModeSize> listModeSizes(const Connection& connection, const PrimaryOutput& output);

// The first of the output's modes with this size; XCB_NONE when it has none.
xcb_randr_mode_t findOutputMode(const Connection& connection, const PrimaryOutput& output, ModeSize size);

struct ScreenResources {
  xcb_timestamp_t configTimestamp = 0;
  std::vector<xcb_randr_crtc_t> crtcs;
  std::vector<xcb_randr_output_t> outputs;
  std::vector<xcb_randr_mode_info_t> modes;

  const xcb_randr_mode_info_t* mode(xcb_randr_mode_t id) const;
};

// The screen's resources: the current ones where RandR 1.3 allows, so that outputs are not probed.
ScreenResources screenResources(const Connection& connection);

}  // namespace x11
