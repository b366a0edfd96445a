// Choosing the output Valdoro uses and listing the modes a user can pick on it, through RandR.
#include "display_driver/x11/modes/modes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/base/xwayland.h"

namespace x11 {

namespace {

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

// Refresh rates this close count as the same: a "60 Hz" desktop is 59.94 Hz in one mode, 60.02 in another.
constexpr double kSameRefresh = 0.5;

}  // namespace

const xcb_randr_mode_info_t* ScreenResources::mode(xcb_randr_mode_t id) const {
  auto it = std::find_if(modes.begin(), modes.end(), [id](const xcb_randr_mode_info_t& m) { return m.id == id; });
  return it == modes.end() ? nullptr : &*it;
}

ScreenResources screenResources(const Connection& c) {
  if (c.randrAtLeast(1, 3)) {
    auto r = checkedReply(c.xcb, xcb_randr_get_screen_resources_current_reply,
                          xcb_randr_get_screen_resources_current(c.xcb, c.root()), dd::DDERR_GENERIC,
                          "RandR: GetScreenResourcesCurrent");
    return copyResources(r.get(), xcb_randr_get_screen_resources_current_crtcs(r.get()),
                         xcb_randr_get_screen_resources_current_crtcs_length(r.get()),
                         xcb_randr_get_screen_resources_current_outputs(r.get()),
                         xcb_randr_get_screen_resources_current_outputs_length(r.get()),
                         xcb_randr_get_screen_resources_current_modes(r.get()),
                         xcb_randr_get_screen_resources_current_modes_length(r.get()));
  }
  auto r = checkedReply(c.xcb, xcb_randr_get_screen_resources_reply, xcb_randr_get_screen_resources(c.xcb, c.root()),
                        dd::DDERR_GENERIC, "RandR: GetScreenResources");
  return copyResources(r.get(), xcb_randr_get_screen_resources_crtcs(r.get()),
                       xcb_randr_get_screen_resources_crtcs_length(r.get()),
                       xcb_randr_get_screen_resources_outputs(r.get()),
                       xcb_randr_get_screen_resources_outputs_length(r.get()),
                       xcb_randr_get_screen_resources_modes(r.get()),
                       xcb_randr_get_screen_resources_modes_length(r.get()));
}

std::optional<size_t> chooseOutput(const std::vector<OutputState>& outputs, xcb_randr_output_t primary) {
  auto lit = [](const OutputState& o) { return o.crtc != XCB_NONE; };
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (primary != XCB_NONE && outputs[i].output == primary && lit(outputs[i])) return i;
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (lit(outputs[i]) && outputs[i].connection == XCB_RANDR_CONNECTION_CONNECTED) return i;
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (lit(outputs[i])) return i;
  }
  return std::nullopt;
}

namespace {

std::string outputName(xcb_randr_get_output_info_reply_t* info) {
  return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                     static_cast<size_t>(xcb_randr_get_output_info_name_length(info)));
}

// The chosen output from its info and its CRTC's (null when that could not be read).
PrimaryOutput describeOutput(xcb_randr_output_t output, xcb_randr_get_output_info_reply_t* info,
                             const xcb_randr_get_crtc_info_reply_t* crtc, const ScreenResources& resources) {
  PrimaryOutput p;
  p.output = output;
  p.crtc = info->crtc;
  p.name = outputName(info);
  p.xwayland = isXwaylandOutputName(p.name);
  if (crtc == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_GENERIC, "RandR: GetCrtcInfo of " + p.name + " failed");
  }
  if (const xcb_randr_mode_info_t* shown = resources.mode(crtc->mode)) p.desktopRefresh = refreshRate(*shown);
  return p;
}

// An output's info asked with CRTCs' infos: which CRTC shows the output is in its info, so the search asks
// the one the guess names, or every CRTC's, which the server answers faster than the client could wait for
// it once more. A CRTC not asked that shows the output after all is asked on its own.
struct OutputAsked {
  xcb_randr_output_t output = XCB_NONE;
  std::vector<xcb_randr_crtc_t> crtcs;
  xcb_randr_get_output_info_cookie_t info{};
  std::vector<xcb_randr_get_crtc_info_cookie_t> crtcInfos;
};

OutputAsked askOutput(const Connection& c, xcb_randr_output_t output, const std::vector<xcb_randr_crtc_t>& crtcs,
                      xcb_timestamp_t timestamp) {
  OutputAsked asked{output, crtcs, xcb_randr_get_output_info(c.xcb, output, timestamp), {}};
  asked.crtcInfos.reserve(crtcs.size());
  for (xcb_randr_crtc_t crtc : crtcs) asked.crtcInfos.push_back(xcb_randr_get_crtc_info(c.xcb, crtc, timestamp));
  return asked;
}

void dropOutput(const Connection& c, const OutputAsked& asked) {
  xcb_discard_reply(c.xcb, asked.info.sequence);
  for (const auto& cookie : asked.crtcInfos) xcb_discard_reply(c.xcb, cookie.sequence);
}

// The output as asked when it is lit; nothing when it is not, and the caller chooses another.
std::optional<PrimaryOutput> takeOutput(const Connection& c, const OutputAsked& asked,
                                        const ScreenResources& resources) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c.xcb, asked.info, &error));
  const xcb_randr_crtc_t shown = info ? info->crtc : static_cast<xcb_randr_crtc_t>(XCB_NONE);
  // The shown CRTC's answer is taken, the others' dropped.
  std::optional<xcb_randr_get_crtc_info_cookie_t> shownCookie;
  for (size_t i = 0; i < asked.crtcInfos.size(); ++i) {
    if (shown != XCB_NONE && asked.crtcs[i] == shown) {
      shownCookie = asked.crtcInfos[i];
    } else {
      xcb_discard_reply(c.xcb, asked.crtcInfos[i].sequence);
    }
  }
  if (!info) {
    throwIfError(c.xcb, error, dd::DDERR_GENERIC, "RandR: GetOutputInfo");
    throwBroken(dd::DDERR_GENERIC, "RandR: GetOutputInfo");
  }
  if (shown == XCB_NONE) return std::nullopt;
  // A CRTC the resources did not list yet (a GPU added meanwhile) is asked on its own.
  if (!shownCookie) shownCookie = xcb_randr_get_crtc_info(c.xcb, shown, resources.configTimestamp);
  auto crtc = optionalReply(c.xcb, xcb_randr_get_crtc_info_reply, *shownCookie);
  return describeOutput(asked.output, info.get(), crtc.get(), resources);
}

}  // namespace

Answer<void> askOutputGuess(const Connection& c) {
  const auto primaryCookie = xcb_randr_get_output_primary(c.xcb, c.root());
  const auto resourcesCookie = xcb_randr_get_screen_resources_current(c.xcb, c.root());
  return [xcb = c.xcb, guess = c.outputGuess, primaryCookie, resourcesCookie] {
    const auto primary = optionalReply(xcb, xcb_randr_get_output_primary_reply, primaryCookie);
    const auto resources = optionalReply(xcb, xcb_randr_get_screen_resources_current_reply, resourcesCookie);
    if (!primary || !resources || !guess) return;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    *guess = OutputGuess{primary->output, std::vector<xcb_randr_crtc_t>(crtcs, crtcs + count), XCB_NONE};
  };
}

PrimaryOutput findPrimaryOutput(const Connection& c, ScreenResources* read) {
  // The primary output is asked with the resources. When it is lit, its info and every CRTC's are all that
  // is read: two short waits, or one when the last search's guess still holds (with the one CRTC that
  // showed the output then). Otherwise every output is read, and the chosen one's CRTC, in two more, to
  // choose another.
  const bool askPrimary = c.randrAtLeast(1, 3);
  xcb_randr_get_output_primary_cookie_t primaryCookie{};
  if (askPrimary) primaryCookie = xcb_randr_get_output_primary(c.xcb, c.root());
  OutputGuess* guess = c.outputGuess.get();
  std::optional<OutputAsked> guessed;
  if (askPrimary && guess != nullptr && guess->output != XCB_NONE) {
    guessed = askOutput(c, guess->output,
                        guess->shownOn != XCB_NONE ? std::vector<xcb_randr_crtc_t>{guess->shownOn} : guess->crtcs,
                        XCB_CURRENT_TIME);
  }
  ScreenResources resources;
  try {
    resources = screenResources(c);
  } catch (const dd::DirectDrawError&) {
    if (askPrimary) xcb_discard_reply(c.xcb, primaryCookie.sequence);
    if (guessed) dropOutput(c, *guessed);
    throw;
  }
  if (read != nullptr) *read = resources;
  xcb_randr_output_t primary = XCB_NONE;
  if (askPrimary) {
    try {
      primary = checkedReply(c.xcb, xcb_randr_get_output_primary_reply, primaryCookie, dd::DDERR_GENERIC,
                             "RandR: GetOutputPrimary")
                    ->output;
    } catch (const dd::DirectDrawError&) {
      if (guessed) dropOutput(c, *guessed);
      throw;
    }
  }
  // The guess holds while the primary output and the screen's CRTCs are the ones it names; asked right
  // after the primary output, its answers are as new as that one's.
  if (guessed && (guess->output != primary || guess->crtcs != resources.crtcs)) {
    dropOutput(c, *guessed);
    guessed.reset();
  }
  if (guess != nullptr) *guess = OutputGuess{};
  if (primary != XCB_NONE) {
    const OutputAsked asked = guessed ? *guessed : askOutput(c, primary, resources.crtcs, resources.configTimestamp);
    if (std::optional<PrimaryOutput> found = takeOutput(c, asked, resources)) {
      if (guess != nullptr) *guess = OutputGuess{primary, resources.crtcs, found->crtc};
      return *found;
    }
  }
  std::vector<xcb_randr_get_output_info_cookie_t> cookies;
  cookies.reserve(resources.outputs.size());
  for (xcb_randr_output_t output : resources.outputs) {
    cookies.push_back(xcb_randr_get_output_info(c.xcb, output, resources.configTimestamp));
  }
  std::vector<Reply<xcb_randr_get_output_info_reply_t>> infos;
  std::vector<OutputState> states;
  for (size_t i = 0; i < cookies.size(); ++i) {
    infos.push_back(
        checkedReply(c.xcb, xcb_randr_get_output_info_reply, cookies[i], dd::DDERR_GENERIC, "RandR: GetOutputInfo"));
    states.push_back({resources.outputs[i], infos.back()->connection, infos.back()->crtc});
  }
  const std::optional<size_t> chosen = chooseOutput(states, primary);
  if (!chosen) {
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW,
                              "RandR: no output of the X screen is switched on, so there is no display to use");
  }
  auto crtc = optionalReply(c.xcb, xcb_randr_get_crtc_info_reply,
                            xcb_randr_get_crtc_info(c.xcb, states[*chosen].crtc, resources.configTimestamp));
  return describeOutput(states[*chosen].output, infos[*chosen].get(), crtc.get(), resources);
}

bool isSideways(uint16_t rotation) {
  return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

double refreshRate(const xcb_randr_mode_info_t& mode) {
  double lines = mode.vtotal;
  // A double-scanned line is sent twice; an interlaced frame sends half its lines per field.
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) lines *= 2;
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) lines /= 2;
  if (mode.htotal == 0 || lines == 0) return 0;
  return static_cast<double>(mode.dot_clock) / (mode.htotal * lines);
}

std::vector<OutputMode> usableModes(const std::vector<xcb_randr_mode_info_t>& modes, uint16_t rotation) {
  const uint32_t hidden = XCB_RANDR_MODE_FLAG_INTERLACE | XCB_RANDR_MODE_FLAG_DOUBLE_SCAN;
  std::vector<OutputMode> usable;
  for (const xcb_randr_mode_info_t& mode : modes) {
    if ((mode.mode_flags & hidden) != 0) continue;
    const ModeSize size = isSideways(rotation) ? ModeSize{mode.height, mode.width} : ModeSize{mode.width, mode.height};
    usable.push_back({mode.id, size, refreshRate(mode)});
  }
  return usable;
}

std::vector<ModeSize> distinctSizes(const std::vector<OutputMode>& modes) {
  std::vector<ModeSize> sizes;
  for (const OutputMode& mode : modes) {
    if (std::find(sizes.begin(), sizes.end(), mode.size) == sizes.end()) sizes.push_back(mode.size);
  }
  return sizes;
}

xcb_randr_mode_t pickMode(const std::vector<OutputMode>& modes, ModeSize size, double desktopRefresh) {
  const OutputMode* closest = nullptr;
  const OutputMode* fastest = nullptr;
  for (const OutputMode& mode : modes) {
    if (!(mode.size == size)) continue;
    const double distance = std::abs(mode.refresh - desktopRefresh);
    if (desktopRefresh > 0 && distance < kSameRefresh &&
        (closest == nullptr || distance < std::abs(closest->refresh - desktopRefresh))) {
      closest = &mode;
    }
    if (fastest == nullptr || mode.refresh > fastest->refresh) fastest = &mode;
  }
  if (closest != nullptr) return closest->id;
  return fastest != nullptr ? fastest->id : static_cast<xcb_randr_mode_t>(XCB_NONE);
}

std::vector<OutputMode> outputModes(const Connection& c, const PrimaryOutput& output, const ScreenResources* known) {
  const xcb_timestamp_t asOf =
      known != nullptr ? known->configTimestamp : static_cast<xcb_timestamp_t>(XCB_CURRENT_TIME);
  auto infoCookie = xcb_randr_get_output_info(c.xcb, output.output, asOf);
  auto crtcCookie = xcb_randr_get_crtc_info(c.xcb, output.crtc, asOf);
  auto info = checkedReply(c.xcb, xcb_randr_get_output_info_reply, infoCookie, dd::DDERR_GENERIC,
                           "RandR: GetOutputInfo of " + output.name);
  auto crtc = checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, crtcCookie, dd::DDERR_GENERIC,
                           "RandR: GetCrtcInfo of " + output.name);
  const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info.get());
  const int count = xcb_randr_get_output_info_modes_length(info.get());
  // A mode's details never change while its id lives, so resources read before describe every mode the
  // output still has; one added since is not in them, and they are read (without `known`, read at all).
  const auto described = [known](xcb_randr_mode_t id) { return known->mode(id) != nullptr; };
  std::optional<ScreenResources> fresh;
  if (known == nullptr || !std::all_of(ids, ids + count, described)) fresh = screenResources(c);
  const ScreenResources& resources = fresh ? *fresh : *known;
  std::vector<xcb_randr_mode_info_t> modes;
  for (int i = 0; i < count; ++i) {
    if (const xcb_randr_mode_info_t* mode = resources.mode(ids[i])) modes.push_back(*mode);
  }
  return usableModes(modes, crtc->rotation);
}

std::vector<ModeSize> listModeSizes(const Connection& c, const PrimaryOutput& output, const ScreenResources* known) {
  return distinctSizes(outputModes(c, output, known));
}

xcb_randr_mode_t findOutputMode(const Connection& c, const PrimaryOutput& output, ModeSize size,
                                const ScreenResources* known) {
  return pickMode(outputModes(c, output, known), size, output.desktopRefresh);
}

}  // namespace x11
