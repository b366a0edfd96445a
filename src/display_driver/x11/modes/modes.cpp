// Choosing the output Valdoro uses and listing the modes a user can pick on it, through RandR.
#include "display_driver/x11/modes/modes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/base/xwayland.h"

namespace x11 {

namespace {

// Chooses a lit output and lists the modes on it that a user can pick. findOutput settles on an
// output by name, by the server's primary or through chooseOutput, and describeOutput adds the
// refresh rate its CRTC shows at that moment. readOutputModes then joins the output's mode ids to
// the screen's mode table and hands them, with the CRTC's rotation, to usableModes. The functions
// that filter, compare and pick work on plain vectors without asking the server; findOutputMode
// ties the two halves together, using the rate saved by findOutput when the caller names none.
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

// The result points into `modes`, so it must not outlive this object or a change to that vector;
// nullptr when the id is not in the table.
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

// Three passes, each less strict than the one before; the result is an index into `outputs`, not
// an output id. With A connected but dark, B lit with its connection unknown, C connected and lit,
// and A as primary, the first pass refuses A and the second returns 2, for C.
std::optional<size_t> chooseOutput(const std::vector<OutputState>& outputs, xcb_randr_output_t primary) {
  auto lit = [](const OutputState& o) { return o.crtc != XCB_NONE; };
  for (size_t i = 0; i < outputs.size(); ++i) {
    // A lit primary is taken whatever its connection state says. Testing for XCB_NONE first keeps
    // an unset primary from matching anything.
    if (primary != XCB_NONE && outputs[i].output == primary && lit(outputs[i])) return i;
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (lit(outputs[i]) && outputs[i].connection == XCB_RANDR_CONNECTION_CONNECTED) return i;
  }
  // Last resort: an output driven by a CRTC although the server does not report it as connected.
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (lit(outputs[i])) return i;
  }
  return std::nullopt;
}

namespace {

std::string outputName(const xcb_randr_get_output_info_reply_t& info) {
  // The name's bytes are not zero-terminated, so the string is built from the length.
  return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&info)),
                     static_cast<size_t>(xcb_randr_get_output_info_name_length(&info)));
}

// A name as given, cut to a length that leaves room in one line for what follows it (at a character's
// first byte, so that a UTF-8 name stays readable).
std::string echoedName(const std::string& name) {
  constexpr size_t kEchoed = 100;
  if (name.size() <= kEchoed) return name;
  // name[end] is the first byte to be cut off. If it continues a UTF-8 character, the cut moves
  // back to that character's first byte: with a two-byte character at bytes 99 and 100, 99 bytes
  // are kept and the whole character goes.
  size_t end = kEchoed;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end) + "...";
}

// The output of `infos` named `name` if it is lit, else throws naming the lit ones.
size_t litOutputNamed(const std::vector<Reply<xcb_randr_get_output_info_reply_t>>& infos, const std::string& name) {
  std::string lit;
  for (size_t i = 0; i < infos.size(); ++i) {
    // A dark output is passed over before its name is compared, so asking for it by name fails
    // just like a name that does not exist.
    if (infos[i]->crtc == XCB_NONE) continue;
    if (outputName(*infos[i]) == name) return i;
    lit += (lit.empty() ? "" : ", ") + outputName(*infos[i]);
  }
  throw dd::DirectDrawError(dd::DDERR_NOTFOUND, "RandR: no lit output is named \"" + echoedName(name) + "\"; the lit outputs are " +
                                                    (lit.empty() ? "none" : lit));
}

// The chosen output, from its info and the screen's resources; its CRTC is asked for the desktop's refresh.
PrimaryOutput describeOutput(const Connection& c, xcb_randr_output_t output,
                             const xcb_randr_get_output_info_reply_t& info, const ScreenResources& resources) {
  // `info` must belong to a lit output, as its CRTC is queried below; findOutput passes no other
  // kind.
  PrimaryOutput p;
  p.output = output;
  p.crtc = info.crtc;
  p.name = outputName(info);
  p.xwayland = isXwaylandOutputName(p.name);
  const auto crtc = checkedReply(c.xcb, xcb_randr_get_crtc_info_reply,
                                 xcb_randr_get_crtc_info(c.xcb, info.crtc, resources.configTimestamp),
                                 dd::DDERR_GENERIC, "RandR: GetCrtcInfo of " + p.name);
  // If the CRTC's mode is not in the table, desktopRefresh keeps its default value.
  if (const xcb_randr_mode_info_t* shown = resources.mode(crtc->mode)) p.desktopRefresh = refreshRate(*shown);
  return p;
}

}  // namespace

// A given name overrides the primary output altogether and never falls back to another one: it
// either matches a lit output or throws.
PrimaryOutput findOutput(const Connection& c, const std::string& name) {
  // The primary output is asked with the resources; only when it is dark is
  // every output read, to choose another. Each question is held until answered:
  // a failure drops the replies not taken yet.
  PendingReply<xcb_randr_get_output_primary_cookie_t> primaryAsked;
  if (c.randrAtLeast(1, 3))
    primaryAsked =
        PendingReply(c.xcb, xcb_randr_get_output_primary(c.xcb, c.root()));
  const ScreenResources resources = screenResources(c);
  xcb_randr_output_t primary = XCB_NONE;
  // This must be the same version test as the one that sent the request, since there is otherwise
  // no cookie to take. On older servers `primary` stays XCB_NONE.
  if (c.randrAtLeast(1, 3)) {
    primary = checkedReply(c.xcb, xcb_randr_get_output_primary_reply,
                           primaryAsked.take(), dd::DDERR_GENERIC,
                           "RandR: GetOutputPrimary")
                  ->output;
  }
  // The shortcut for the usual case: one output is read instead of all of them.
  if (primary != XCB_NONE && name.empty()) {
    const auto info = checkedReply(c.xcb, xcb_randr_get_output_info_reply,
                                   xcb_randr_get_output_info(c.xcb, primary, resources.configTimestamp),
                                   dd::DDERR_GENERIC, "RandR: GetOutputInfo");
    if (info->crtc != XCB_NONE) return describeOutput(c, primary, *info, resources);
  }
  // All requests go out before the first reply is read, so the wait is about one round trip rather
  // than one per output.
  std::vector<PendingReply<xcb_randr_get_output_info_cookie_t>> cookies;
  cookies.reserve(resources.outputs.size());
  for (xcb_randr_output_t output : resources.outputs) {
    cookies.emplace_back(c.xcb, xcb_randr_get_output_info(
                                    c.xcb, output, resources.configTimestamp));
  }
  std::vector<Reply<xcb_randr_get_output_info_reply_t>> infos;
  std::vector<OutputState> states;
  for (size_t i = 0; i < cookies.size(); ++i) {
    infos.push_back(checkedReply(c.xcb, xcb_randr_get_output_info_reply,
                                 cookies[i].take(), dd::DDERR_GENERIC,
                                 "RandR: GetOutputInfo"));
    // resources.outputs, infos and states share one index; the results of litOutputNamed and
    // chooseOutput are used on both infos and states, so no entry may be skipped here.
    states.push_back({resources.outputs[i], infos.back()->connection, infos.back()->crtc});
  }
  if (!name.empty()) {
    const size_t named = litOutputNamed(infos, name);
    return describeOutput(c, states[named].output, *infos[named], resources);
  }
  // The primary was unset or dark when asked above, so the first pass of chooseOutput can match
  // only if it was lit in between.
  const std::optional<size_t> chosen = chooseOutput(states, primary);
  if (!chosen) {
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW,
                              "RandR: no output of the X screen is switched on, so there is no display to use");
  }
  return describeOutput(c, states[*chosen].output, *infos[*chosen], resources);
}

// Rotation is a bit mask that may also carry reflection bits, hence the test by mask; reflection
// does not swap width and height.
bool isSideways(uint16_t rotation) {
  return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

// Pixels per second divided by pixels per frame, blanking included: 148500000 / (2200 * 1125) = 60
// Hz.
double refreshRate(const xcb_randr_mode_info_t& mode) {
  double lines = mode.vtotal;
  // A double-scanned line is sent twice; an interlaced frame sends half its lines per field.
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) lines *= 2;
  // For interlaced modes the result is the field rate: 74250000 / (2200 * 562.5) = 60. `lines` is
  // a double, so the half line is not lost.
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) lines /= 2;
  // Zero totals would divide by zero; pickMode treats a desktop rate of 0 as unknown.
  if (mode.htotal == 0 || lines == 0) return 0;
  return static_cast<double>(mode.dot_clock) / (mode.htotal * lines);
}

// Keeps the order of the input, on which distinctSizes and the tie-breaks in pickMode and
// nearestMode depend.
std::vector<OutputMode> usableModes(const std::vector<xcb_randr_mode_info_t>& modes, uint16_t rotation) {
  const uint32_t hidden = XCB_RANDR_MODE_FLAG_INTERLACE | XCB_RANDR_MODE_FLAG_DOUBLE_SCAN;
  std::vector<OutputMode> usable;
  for (const xcb_randr_mode_info_t& mode : modes) {
    if ((mode.mode_flags & hidden) != 0) continue;
    // `size` is what the user sees on a turned screen, while the width and height in the nested
    // braces stay the mode's own: at 90 degrees a 1920x1080 mode has the size 1080x1920.
    const ModeSize size = isSideways(rotation) ? ModeSize{mode.height, mode.width} : ModeSize{mode.width, mode.height};
    const double refresh = refreshRate(mode);
    // Lines per second in thousands: 148500000 / 1000 / 2200 = 67.5 kHz.
    const double horizontalKHz = mode.htotal == 0 ? 0 : mode.dot_clock / 1000.0 / mode.htotal;
    usable.push_back({mode.id, size, refresh, {mode.width, mode.height, refresh, horizontalKHz, mode.dot_clock / 1e6}});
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

// Prefers the mode nearest the desktop's rate, and the fastest when none is near enough. With a
// desktop at 59.94 and modes at 60.00, 59.94 and 144, it takes 59.94; with a desktop at 75 it
// takes 144. XCB_NONE means no mode has this size.
xcb_randr_mode_t pickMode(const std::vector<OutputMode>& modes, ModeSize size, double desktopRefresh) {
  const OutputMode* closest = nullptr;
  const OutputMode* fastest = nullptr;
  for (const OutputMode& mode : modes) {
    if (!(mode.size == size)) continue;
    const double distance = std::abs(mode.refresh - desktopRefresh);
    // Without the test for a positive rate, an unknown desktop rate of 0 would match a mode whose
    // own rate came out as 0, and the fastest would lose to it.
    if (desktopRefresh > 0 && distance < kSameRefresh &&
        (closest == nullptr || distance < std::abs(closest->refresh - desktopRefresh))) {
      closest = &mode;
    }
    // The strict comparison keeps the earlier of two equally fast modes.
    if (fastest == nullptr || mode.refresh > fastest->refresh) fastest = &mode;
  }
  if (closest != nullptr) return closest->id;
  return fastest != nullptr ? fastest->id : static_cast<xcb_randr_mode_t>(XCB_NONE);
}

// Unlike pickMode it has no tolerance: asked for 100 Hz with 60 and 144 on offer, it returns 60,
// being 40 away instead of 44. On a tie the earlier mode stays, and XCB_NONE comes back only when
// the size is missing.
xcb_randr_mode_t nearestMode(const std::vector<OutputMode>& modes, ModeSize size, double refresh) {
  const OutputMode* nearest = nullptr;
  for (const OutputMode& mode : modes) {
    if (mode.size == size && (nearest == nullptr || std::abs(mode.refresh - refresh) < std::abs(nearest->refresh - refresh))) {
      nearest = &mode;
    }
  }
  return nearest != nullptr ? nearest->id : static_cast<xcb_randr_mode_t>(XCB_NONE);
}

// Equal rates are not merged, so the result has one entry per mode of this size, in list order.
std::vector<double> refreshRatesOf(const std::vector<OutputMode>& modes, ModeSize size) {
  std::vector<double> rates;
  for (const OutputMode& mode : modes) {
    if (mode.size == size) rates.push_back(mode.refresh);
  }
  return rates;
}

// `output` needs a CRTC, because the rotation that decides the sizes' orientation is read from it.
OutputModeList readOutputModes(const Connection& c, const PrimaryOutput& output) {
  // The resources, and with them their timestamp, have not been read yet, so both requests pass
  // XCB_CURRENT_TIME.
  const auto infoCookie = xcb_randr_get_output_info(c.xcb, output.output, XCB_CURRENT_TIME);
  const auto crtcCookie = xcb_randr_get_crtc_info(c.xcb, output.crtc, XCB_CURRENT_TIME);
  // Asked last, so that one wait brings all three; should it fail, the other two replies stay queued until the
  // connection closes.
  const ScreenResources resources = screenResources(c);
  const auto info = checkedReply(c.xcb, xcb_randr_get_output_info_reply, infoCookie, dd::DDERR_GENERIC,
                                 "RandR: GetOutputInfo of " + output.name);
  const auto crtc = checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, crtcCookie, dd::DDERR_GENERIC,
                                 "RandR: GetCrtcInfo of " + output.name);
  const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info.get());
  std::vector<xcb_randr_mode_info_t> modes;
  for (int i = 0; i < xcb_randr_get_output_info_modes_length(info.get()); ++i) {
    if (const xcb_randr_mode_info_t* mode = resources.mode(ids[i])) modes.push_back(*mode);
  }
  OutputModeList list;
  list.modes = usableModes(modes, crtc->rotation);
  // This may be an interlaced or double-scanned mode, which usableModes drops, so `current` need
  // not appear in list.modes.
  list.current = crtc->mode;
  // RandR puts the preferred modes first and gives their number; the limit keeps the copy below
  // within the id array. The copied ids are unfiltered, so some may be absent from list.modes.
  const int preferred = std::min<int>(info->num_preferred, xcb_randr_get_output_info_modes_length(info.get()));
  list.preferred.assign(ids, ids + std::max(preferred, 0));
  return list;
}

std::vector<OutputMode> outputModes(const Connection& c, const PrimaryOutput& output) {
  return readOutputModes(c, output).modes;
}

std::vector<ModeSize> listModeSizes(const Connection& c, const PrimaryOutput& output) {
  return distinctSizes(outputModes(c, output));
}

// A positive `refresh` is the caller's explicit wish and gets the nearest rate, however far off;
// otherwise the desktop's rate guides the choice.
xcb_randr_mode_t findOutputMode(const Connection& c, const PrimaryOutput& output, ModeSize size, double refresh) {
  const std::vector<OutputMode> modes = outputModes(c, output);
  return refresh > 0 ? nearestMode(modes, size, refresh) : pickMode(modes, size, output.desktopRefresh);
}

}  // namespace x11
