// Finding the primary output and listing its modes through RandR.
#include "display_driver/x11/modes.h"

#include <algorithm>

#include "display_driver/directdraw.h"

namespace x11 {

namespace {

// Turns RandR's replies into the output to use and its modes. A ScreenResources holds copies of
// the server's lists, so the reply can be freed while its timestamp and mode table stay in use.
// findPrimaryOutput tries the server's primary output and then scans the rest, while outputModes
// joins an output's mode ids to the screen-wide table. listModeSizes and findOutputMode build on
// outputModes, so a call to either asks the server again rather than using a cached list.
template <class R>
ScreenResources copyResources(const R* reply, const xcb_randr_crtc_t* crtcs, int crtcCount,
                              const xcb_randr_output_t* outputs, int outputCount,
                              const xcb_randr_mode_info_t* modes, int modeCount) {
  ScreenResources r;
  r.configTimestamp = reply->config_timestamp;
  r.crtcs.assign(crtcs, crtcs + crtcCount);
  r.outputs.assign(outputs, outputs + outputCount);
  r.modes.assign(modes, modes + modeCount);
  return r;
}

}  // namespace

// The pointer leads into this object's own vector, so it holds only while the ScreenResources
// lives and `modes` is unchanged. An unknown id gives nullptr.
const xcb_randr_mode_info_t* ScreenResources::mode(xcb_randr_mode_t id) const {
  auto it = std::find_if(modes.begin(), modes.end(), [id](const xcb_randr_mode_info_t& m) { return m.id == id; });
  return it == modes.end() ? nullptr : &*it;
}

// The two requests have different reply types with the same lists, which is why copyResources is a
// template. The older request can make the server probe its outputs, which may be slow.
ScreenResources screenResources(const Connection& c) {
  if (c.randrAtLeast(1, 3)) {
    Reply<xcb_randr_get_screen_resources_current_reply_t> r(xcb_randr_get_screen_resources_current_reply(
        c.xcb, xcb_randr_get_screen_resources_current(c.xcb, c.root()), nullptr));
    // With nullptr as the error argument, xcb drops the error's details, and an empty reply is the
    // only sign of failure.
    if (!r) throw dd::DirectDrawError(dd::DDERR_GENERIC, "RandR: GetScreenResourcesCurrent failed");
    return copyResources(r.get(), xcb_randr_get_screen_resources_current_crtcs(r.get()),
                         xcb_randr_get_screen_resources_current_crtcs_length(r.get()),
                         xcb_randr_get_screen_resources_current_outputs(r.get()),
                         xcb_randr_get_screen_resources_current_outputs_length(r.get()),
                         xcb_randr_get_screen_resources_current_modes(r.get()),
                         xcb_randr_get_screen_resources_current_modes_length(r.get()));
  }
  Reply<xcb_randr_get_screen_resources_reply_t> r(
      xcb_randr_get_screen_resources_reply(c.xcb, xcb_randr_get_screen_resources(c.xcb, c.root()), nullptr));
  if (!r) throw dd::DirectDrawError(dd::DDERR_GENERIC, "RandR: GetScreenResources failed");
  return copyResources(r.get(), xcb_randr_get_screen_resources_crtcs(r.get()),
                       xcb_randr_get_screen_resources_crtcs_length(r.get()),
                       xcb_randr_get_screen_resources_outputs(r.get()),
                       xcb_randr_get_screen_resources_outputs_length(r.get()),
                       xcb_randr_get_screen_resources_modes(r.get()),
                       xcb_randr_get_screen_resources_modes_length(r.get()));
}

namespace {

// Gives an empty Reply on failure and leaves the decision to the caller: findPrimaryOutput passes
// over such an output, outputModes throws.
Reply<xcb_randr_get_output_info_reply_t> outputInfo(const Connection& c, xcb_randr_output_t output,
                                                    xcb_timestamp_t timestamp) {
  return Reply<xcb_randr_get_output_info_reply_t>(
      xcb_randr_get_output_info_reply(c.xcb, xcb_randr_get_output_info(c.xcb, output, timestamp), nullptr));
}

PrimaryOutput describe(xcb_randr_output_t output, const xcb_randr_get_output_info_reply_t& info) {
  PrimaryOutput p;
  p.output = output;
  p.crtc = info.crtc;
  auto* name = reinterpret_cast<const char*>(
      xcb_randr_get_output_info_name(const_cast<xcb_randr_get_output_info_reply_t*>(&info)));
  // The name in the reply has no terminating zero, so its length must be given.
  p.name.assign(name, static_cast<size_t>(info.name_len));
  return p;
}

}  // namespace

PrimaryOutput findPrimaryOutput(const Connection& c) {
  const ScreenResources resources = screenResources(c);
  if (c.randrAtLeast(1, 3)) {
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c.xcb, xcb_randr_get_output_primary(c.xcb, c.root()), nullptr));
    // No failure here is final: a missing reply, no primary set or a disconnected primary leads to
    // the scan below.
    if (primary && primary->output != XCB_NONE) {
      auto info = outputInfo(c, primary->output, resources.configTimestamp);
      // Only the connection is tested, so a connected primary that is switched off is returned
      // with `crtc` XCB_NONE.
      if (info && info->connection == XCB_RANDR_CONNECTION_CONNECTED) return describe(primary->output, *info);
    }
  }
  // The scan, unlike the primary's test, also demands a CRTC. With the primary unplugged and two
  // connected outputs, the first dark and the second lit, the second is returned.
  for (xcb_randr_output_t output : resources.outputs) {
    auto info = outputInfo(c, output, resources.configTimestamp);
    if (info && info->connection == XCB_RANDR_CONNECTION_CONNECTED && info->crtc != XCB_NONE) {
      return describe(output, *info);
    }
  }
  throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "RandR: no primary output and no connected output with a CRTC");
}

std::vector<OutputMode> outputModes(const Connection& c, const PrimaryOutput& output) {
  const ScreenResources resources = screenResources(c);
  auto info = outputInfo(c, output.output, resources.configTimestamp);
  if (!info) throw dd::DirectDrawError(dd::DDERR_GENERIC, "RandR: GetOutputInfo failed for " + output.name);
  const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info.get());
  const int count = xcb_randr_get_output_info_modes_length(info.get());
  std::vector<OutputMode> modes;
  for (int i = 0; i < count; ++i) {
    // The output lists bare ids; sizes come from the screen's table, and an id without an entry
    // there is left out.
    const xcb_randr_mode_info_t* mode = resources.mode(ids[i]);
    if (mode != nullptr) modes.push_back({mode->id, {mode->width, mode->height}});
  }
  return modes;
}

std::vector<ModeSize> listModeSizes(const Connection& c, const PrimaryOutput& output) {
  std::vector<ModeSize> sizes;
  for (const OutputMode& mode : outputModes(c, output)) {
    // 1920x1080, 1920x1080, 1280x720, 1920x1080 gives 1920x1080, 1280x720.
    if (std::find(sizes.begin(), sizes.end(), mode.size) == sizes.end()) sizes.push_back(mode.size);
  }
  return sizes;
}

xcb_randr_mode_t findOutputMode(const Connection& c, const PrimaryOutput& output, ModeSize size) {
  for (const OutputMode& mode : outputModes(c, output)) {
    // Refresh rate plays no part: among modes of equal size, the server's order decides.
    if (mode.size == size) return mode.id;
  }
  return XCB_NONE;
}

}  // namespace x11
