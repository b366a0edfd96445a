// Reading CRTCs and the screen: RRGetScreenResourcesCurrent, RRGetCrtcInfo, RRGetOutputInfo,
// RRGetScreenSizeRange and the root's GetGeometry, none of which probes the outputs (RRGetScreenInfo and
// RRGetScreenResources make the server probe every one, which takes long on real hardware).
#include "display_driver/x11/modes/screen_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/modes/placement.h"

namespace x11 {

namespace {

// Waits for one CRTC's answer. Callers use the reply without a null test, so a failure has to
// leave through checkedReply.
Reply<xcb_randr_get_crtc_info_reply_t> crtcInfo(const Connection& c, xcb_randr_crtc_t crtc) {
  return checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, xcb_randr_get_crtc_info(c.xcb, crtc, XCB_CURRENT_TIME),
                      dd::DDERR_GENERIC, "RandR: GetCrtcInfo of CRTC " + std::to_string(crtc));
}

// Copies the output ids, because `outputs` points into the reply's own memory and the setting
// outlives it.
CrtcSetting settingOf(xcb_randr_crtc_t crtc, const xcb_randr_get_crtc_info_reply_t& info) {
  const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(&info);
  return CrtcSetting{crtc, info.mode, info.x, info.y, info.rotation,
                     std::vector<xcb_randr_output_t>(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(&info))};
}

// RandR puts the preferred modes first in the list, so `preferred` is a count: with 2, modes[0]
// and modes[1] are preferred. The order of `modes` must therefore be kept; the restore's last
// fallback takes the front one.
OutputOffer offerOf(const xcb_randr_get_output_info_reply_t& info) {
  OutputOffer offer;
  const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&info));
  offer.name.assign(name, static_cast<size_t>(info.name_len));
  const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(&info);
  offer.modes.assign(modes, modes + xcb_randr_get_output_info_modes_length(&info));
  offer.preferred = info.num_preferred;
  return offer;
}

}  // namespace

// The pointer goes into `modes` and holds only while this Layout lives and the vector is
// unchanged. Null for XCB_NONE and for a mode that has been deleted.
const xcb_randr_mode_info_t* Layout::mode(xcb_randr_mode_t id) const {
  const auto it = std::find_if(modes.begin(), modes.end(), [id](const xcb_randr_mode_info_t& m) { return m.id == id; });
  return it == modes.end() ? nullptr : &*it;
}

// Searches the lit CRTCs only, so null also means a CRTC that exists but shows no mode.
const CrtcPlace* Layout::find(xcb_randr_crtc_t id) const {
  const auto it = std::find_if(lit.begin(), lit.end(), [id](const CrtcPlace& p) { return p.crtc == id; });
  return it == lit.end() ? nullptr : &*it;
}

// Rounds to tenths before splitting, so that a carry reaches the whole hertz: 59.96 gives 600
// tenths and "60.0", 59.94 gives 599 and "59.9".
std::string describeMode(const xcb_randr_mode_info_t& mode) {
  const double hertz = refreshRate(mode);
  // Tenths by hand: the toolkit sets the user's locale, and a message should not say "60,0 Hz" in one place only.
  const long tenths = std::lround(hertz * 10);
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " at " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " Hz";
}

// These figures date from the opening of the connection and do not follow later resizes;
// readLayout asks for the root's geometry instead. Here the millimetres are known, which
// GetGeometry does not tell.
ScreenSize setupScreen(const Connection& c) {
  return ScreenSize{c.screen->width_in_pixels, c.screen->height_in_pixels, c.screen->width_in_millimeters,
                    c.screen->height_in_millimeters};
}

// Swaps pixels and millimetres together on a quarter turn, so the dots per millimetre stay with
// their axis: 1920x1080 at 508x286 mm becomes 1080x1920 at 286x508 mm.
ScreenSize changedScreen(const xcb_randr_screen_change_notify_event_t& change) {
  if (isSideways(change.rotation)) return ScreenSize{change.height, change.width, change.mheight, change.mwidth};
  return ScreenSize{change.width, change.height, change.mwidth, change.mheight};
}

// Gathers one reading for placement to work from. With `output` XCB_NONE the offer stays empty;
// when the server does not list `crtc`, layout.crtc has nothing but its id filled in.
Layout readLayout(const Connection& c, xcb_randr_crtc_t crtc, xcb_randr_output_t output) {
  // Has to be answered first, since the CRTC ids to ask about come from it.
  const ScreenResources resources = screenResources(c);
  // Everything asked at once; a failure drops the replies not taken yet.
  std::vector<PendingReply<xcb_randr_get_crtc_info_cookie_t>> crtcs;
  for (xcb_randr_crtc_t each : resources.crtcs)
    crtcs.emplace_back(c.xcb,
                       xcb_randr_get_crtc_info(c.xcb, each, XCB_CURRENT_TIME));
  PendingReply geometry(c.xcb, xcb_get_geometry(c.xcb, c.root()));
  PendingReply range(c.xcb, xcb_randr_get_screen_size_range(c.xcb, c.root()));
  // Holds no request until one is assigned, so it may be taken only under the same condition on
  // `output` as below.
  PendingReply<xcb_randr_get_output_info_cookie_t> offer;
  if (output != XCB_NONE)
    offer = PendingReply(
        c.xcb, xcb_randr_get_output_info(c.xcb, output, XCB_CURRENT_TIME));
  Layout layout;
  layout.configTimestamp = resources.configTimestamp;
  layout.modes = resources.modes;
  layout.crtc.crtc = crtc;
  // The requests were queued in the order of resources.crtcs, so index i names the same CRTC in
  // both vectors.
  for (size_t i = 0; i < crtcs.size(); ++i) {
    const xcb_randr_crtc_t each = resources.crtcs[i];
    const auto info =
        checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, crtcs[i].take(),
                     dd::DDERR_GENERIC,
                     "RandR: GetCrtcInfo of CRTC " + std::to_string(each));
    if (each == crtc) layout.crtc = settingOf(crtc, *info);
    // Dark CRTCs are left out, while `crtc` itself is included when lit; code that wants only its
    // neighbours has to filter it out. The width and height are those on the screen, already
    // swapped for a turned CRTC.
    if (info->mode != XCB_NONE) layout.lit.push_back(CrtcPlace{each, {info->x, info->y, info->width, info->height}});
  }
  const auto root =
      checkedReply(c.xcb, xcb_get_geometry_reply, geometry.take(),
                   dd::DDERR_GENERIC, "X11: GetGeometry of the root window");
  // GetGeometry answers in pixels only. The zero millimetres are filled in later by
  // withMillimetresOf from a size that has them.
  layout.screen = ScreenSize{root->width, root->height, 0, 0};
  const auto sizes =
      checkedReply(c.xcb, xcb_randr_get_screen_size_range_reply, range.take(),
                   dd::DDERR_GENERIC, "RandR: GetScreenSizeRange");
  // screenAround raises a small union to the minimum and throws for one beyond the maximum.
  layout.minWidth = sizes->min_width;
  layout.minHeight = sizes->min_height;
  layout.maxWidth = sizes->max_width;
  layout.maxHeight = sizes->max_height;
  if (output != XCB_NONE) {
    const auto info = checkedReply(
        c.xcb, xcb_randr_get_output_info_reply, offer.take(), dd::DDERR_GENERIC,
        "RandR: GetOutputInfo of output " + std::to_string(output));
    layout.offer = offerOf(*info);
  }
  return layout;
}

// Takes the record that restoreChange later works from, so it has to be read before a run changes
// the mode. `known` supplies the dots per millimetre: if it is 1920x1080 at 508x286 mm and the
// screen is now 3840x1080, the result is 1016x286 mm.
CrtcConfig readCrtcConfig(const Connection& c, const PrimaryOutput& output, const ScreenSize& known) {
  const Layout layout = readLayout(c, output.crtc, XCB_NONE);
  CrtcConfig config;
  // Assigns only the CrtcSetting part; the members CrtcConfig adds are filled below.
  static_cast<CrtcSetting&>(config) = layout.crtc;
  // Keeps the size and the text beside the id: should the mode be deleted meanwhile, the restore
  // can still look for one of the same size and name the lost one in its error.
  if (const xcb_randr_mode_info_t* mode = layout.mode(layout.crtc.mode)) {
    config.modeWidth = mode->width;
    config.modeHeight = mode->height;
    config.modeText = describeMode(*mode);
  }
  for (const CrtcPlace& place : layout.lit) {
    if (place.crtc != output.crtc) config.others.push_back(place);
  }
  config.screen = withMillimetresOf(layout.screen, known);
  config.xwayland = output.xwayland;
  return config;
}

// On Xwayland the size comes from the mode: 1024x768 set on a CRTC turned by 90 degrees gives
// 768x1024 at the CRTC's own x and y.
ScreenRect crtcRect(const Connection& c, xcb_randr_crtc_t crtc, bool xwayland) {
  const auto info = crtcInfo(c, crtc);
  ScreenRect rect{info->x, info->y, info->width, info->height};
  // Xwayland answers with the mode this connection set but with the monitor's own size; elsewhere a mode
  // of another size than the CRTC's means a scaling transform, and the CRTC's size is right.
  if (!xwayland || info->mode == XCB_NONE) return rect;
  const ScreenResources resources = screenResources(c);
  const xcb_randr_mode_info_t* shown = resources.mode(info->mode);
  // The mode list is a second request, so the mode may be gone by then; the CRTC's own size is the
  // best answer left.
  if (shown == nullptr) return rect;
  return shownRect(rect.x, rect.y, info->rotation, *shown);
}

// Asks the server on each call, because other clients can change the mode too. XCB_NONE when the
// CRTC is dark.
xcb_randr_mode_t shownMode(const Connection& c, xcb_randr_crtc_t crtc) { return crtcInfo(c, crtc)->mode; }

}  // namespace x11
