// The output Valdoro uses and the display modes a user can pick on it, through RandR.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <xcb/randr.h>

#include "display_driver/monitor/mode_fit.h"
#include "display_driver/x11/base/connection.h"

namespace x11 {

// The output the list, the report and the run use (RandR's primary one when it is lit).
struct PrimaryOutput {
  xcb_randr_output_t output = XCB_NONE;
  xcb_randr_crtc_t crtc = XCB_NONE;
  std::string name;
  double desktopRefresh = 0;  // Hz of the mode the CRTC showed when the output was found; 0 when unknown
  bool xwayland = false;      // one of Xwayland's outputs: mode changes are emulated for our connection alone
};

// Whether a CRTC with this rotation shows its mode turned a quarter (width and height swapped).
bool isSideways(uint16_t rotation);

struct ModeSize {
  int32_t width;
  int32_t height;
  bool operator==(const ModeSize&) const = default;
};

// One output as the choice of output sees it.
struct OutputState {
  xcb_randr_output_t output = XCB_NONE;
  uint8_t connection = XCB_RANDR_CONNECTION_UNKNOWN;
  xcb_randr_crtc_t crtc = XCB_NONE;
};

// The output to use: `primary` when it is lit, whatever connection it reports; else the first lit
// connected output, else the first lit one. Nothing when no output is lit.
std::optional<size_t> chooseOutput(const std::vector<OutputState>& outputs, xcb_randr_output_t primary);

// The output to use on the server, with its desktop refresh: the one named `name`, or with "" the primary
// one as chooseOutput has it. Throws DDERR_NOTFOUND naming the lit outputs when no lit output has the name,
// and DDERR_NODIRECTDRAWHW when no output is lit.
PrimaryOutput findOutput(const Connection& connection, const std::string& name = "");

struct OutputMode {
  xcb_randr_mode_t id;
  ModeSize size;  // as the screen shows it: width and height swapped on a CRTC turned by 90 or 270 degrees
  double refresh;
  monitor::ModeTiming timing{};  // the mode as the monitor gets it: its own size, rates and pixel clock
};

// Frames per second of a mode: dot clock over the pixels of a frame, counting double-scan and interlace.
double refreshRate(const xcb_randr_mode_info_t& mode);

// The modes a user can pick, in the given order: interlaced and double-scan ones left out, sizes as a
// CRTC with `rotation` shows them.
std::vector<OutputMode> usableModes(const std::vector<xcb_randr_mode_info_t>& modes, uint16_t rotation);

// Each size once, at its first place.
std::vector<ModeSize> distinctSizes(const std::vector<OutputMode>& modes);

// The mode of this size a run sets: the one closest to `desktopRefresh` within half a hertz, else the
// fastest, the first of equals; XCB_NONE when no mode has the size.
xcb_randr_mode_t pickMode(const std::vector<OutputMode>& modes, ModeSize size, double desktopRefresh);

// The mode of this size whose refresh is nearest `refresh`, the first of equals; XCB_NONE when none has the size.
xcb_randr_mode_t nearestMode(const std::vector<OutputMode>& modes, ModeSize size, double refresh);

// The refresh rates of this size's modes, in the modes' order.
std::vector<double> refreshRatesOf(const std::vector<OutputMode>& modes, ModeSize size);

// The output's usable modes in the server's order, sized as its CRTC shows them now.
std::vector<OutputMode> outputModes(const Connection& connection, const PrimaryOutput& output);

// The output's usable modes with the one its CRTC shows and the ones the output prefers.
struct OutputModeList {
  std::vector<OutputMode> modes;
  xcb_randr_mode_t current = XCB_NONE;
  std::vector<xcb_randr_mode_t> preferred;
};
OutputModeList readOutputModes(const Connection& connection, const PrimaryOutput& output);

// The output's usable mode sizes in the server's order, each size once.
std::vector<ModeSize> listModeSizes(const Connection& connection, const PrimaryOutput& output);

// The output's mode a run sets for this size: with `refresh` 0 as pickMode has it, else as nearestMode;
// XCB_NONE when it has none.
xcb_randr_mode_t findOutputMode(const Connection& connection, const PrimaryOutput& output, ModeSize size,
                                double refresh = 0);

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
