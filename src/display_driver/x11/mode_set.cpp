// Setting a mode on the primary CRTC through RandR, with the screen resized around it inside one server
// grab, and undoing it (with a mode of the same size, else the preferred one, when the desktop's is gone).
// Only RRGetScreenResourcesCurrent and RRGetCrtcInfo are read here: RRGetScreenInfo and RRGetScreenResources
// make the server probe every output, which takes long on real hardware.
#include "display_driver/x11/mode_set.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "display_driver/dd_error.h"
#include "display_driver/x11/x_error.h"
#include "display_driver/x11/xwayland.h"

namespace x11 {

namespace {

struct ScreenSize {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t mmWidth = 0;
  uint32_t mmHeight = 0;
  bool samePixels(const ScreenSize& o) const { return width == o.width && height == o.height; }
};

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The same dots per millimetre as `like`, as xrandr keeps them.
ScreenSize withMillimetresOf(ScreenSize size, const ScreenSize& like) {
  if (size.samePixels(like)) {
    size.mmWidth = like.mmWidth;
    size.mmHeight = like.mmHeight;
  } else {
    size.mmWidth = like.width ? like.mmWidth * size.width / like.width : 0;
    size.mmHeight = like.height ? like.mmHeight * size.height / like.height : 0;
  }
  return size;
}

Reply<xcb_randr_get_crtc_info_reply_t> crtcInfo(const Connection& c, xcb_randr_crtc_t crtc, xcb_timestamp_t timestamp) {
  return checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, xcb_randr_get_crtc_info(c.xcb, crtc, timestamp),
                      dd::DDERR_GENERIC, "RandR: GetCrtcInfo of CRTC " + std::to_string(crtc));
}

// The root window's geometry is the screen's size in pixels now.
ScreenSize rootSize(const Connection& c) {
  auto geometry = checkedReply(c.xcb, xcb_get_geometry_reply, xcb_get_geometry(c.xcb, c.root()), dd::DDERR_GENERIC,
                               "X11: GetGeometry of the root window");
  return ScreenSize{geometry->width, geometry->height, 0, 0};
}

// The screen's size with its millimetres. The server rewrites the setup it sends to new connections on every
// size change, while the toolkit's setup is as old as its connection; so a short-lived connection reads them.
ScreenSize currentScreenSize(const Connection& c) {
  ScreenSize size = rootSize(c);
  int unused = 0;
  xcb_connection_t* fresh = xcb_connect(nullptr, &unused);
  if (xcb_connection_has_error(fresh) == 0) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(fresh));
    for (int i = 0; it.rem > 0 && i < c.screenNumber; ++i) xcb_screen_next(&it);
    if (it.rem > 0) {
      const ScreenSize now{it.data->width_in_pixels, it.data->height_in_pixels, it.data->width_in_millimeters,
                           it.data->height_in_millimeters};
      size = withMillimetresOf(size, now);
    }
  } else {
    size = withMillimetresOf(size, ScreenSize{c.screen->width_in_pixels, c.screen->height_in_pixels,
                                              c.screen->width_in_millimeters, c.screen->height_in_millimeters});
  }
  xcb_disconnect(fresh);
  return size;
}

bool isSideways(uint16_t rotation) {
  return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

void setScreenSize(const Connection& c, const ScreenSize& size) {
  throwIfError(c.xcb,
               xcb_request_check(c.xcb, xcb_randr_set_screen_size_checked(c.xcb, c.root(), size.width, size.height,
                                                                          size.mmWidth, size.mmHeight)),
               dd::DDERR_UNSUPPORTEDMODE, "RandR: SetScreenSize " + sizeText(size.width, size.height));
}

std::string statusText(uint8_t status) {
  switch (status) {
    case XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME:
      return "the configuration changed meanwhile (InvalidConfigTime)";
    case XCB_RANDR_SET_CONFIG_INVALID_TIME:
      return "a newer change came first (InvalidTime)";
    case XCB_RANDR_SET_CONFIG_FAILED:
      return "the server refused it (Failed)";
    default:
      return "status " + std::to_string(status);
  }
}

// Sets the CRTC with the server's config timestamp (`known`, when the caller has just read it), reading it
// again once if it moved meanwhile. `what` names the mode and output in words: "1024x768 at 60.0 Hz on VGA-0".
void setCrtc(const Connection& c, const CrtcConfig& target, const std::string& what,
             std::optional<xcb_timestamp_t> known = std::nullopt) {
  const std::string request = "RandR: SetCrtcConfig of " + what;
  for (int attempt = 0;; ++attempt) {
    const xcb_timestamp_t configTimestamp =
        attempt == 0 && known ? *known : screenResources(c).configTimestamp;
    auto reply = checkedReply(
        c.xcb, xcb_randr_set_crtc_config_reply,
        xcb_randr_set_crtc_config(c.xcb, target.crtc, XCB_CURRENT_TIME, configTimestamp, target.x, target.y,
                                  target.mode, target.rotation, static_cast<uint32_t>(target.outputs.size()),
                                  target.outputs.data()),
        dd::DDERR_UNSUPPORTEDMODE, request);
    if (reply->status == XCB_RANDR_SET_CONFIG_SUCCESS) return;
    if (reply->status == XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME && attempt == 0) continue;
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, request + " failed: " + statusText(reply->status));
  }
}

// Holds the server for this connection alone while it lives; other clients never see a half-made change.
class ServerGrab {
 public:
  explicit ServerGrab(const Connection& c) : c_(c) { xcb_grab_server(c_.xcb); }
  ~ServerGrab() {
    xcb_ungrab_server(c_.xcb);
    xcb_flush(c_.xcb);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  const Connection& c_;
};

// Moves to `crtc` on a screen of `screen` (`before`, when known, is the screen now). The screen is resized
// only when its size differs, and then inside one grab: it grows before the CRTC changes and shrinks after,
// so that the CRTC always fits inside it, and goes back to its old size when the CRTC cannot change.
void transition(const Connection& c, const CrtcConfig& crtc, const ScreenSize& screen, const std::string& what,
                std::optional<ScreenSize> before = std::nullopt, std::optional<xcb_timestamp_t> known = std::nullopt) {
  if (crtc.xwayland) {
    setCrtc(c, crtc, what, known);
    return;
  }
  // Only a failed change goes back to `before`; unknown, it gets the target's dots per millimetre (as the
  // screen the program set has them) rather than a new connection's reading on every restore.
  if (!before) before = withMillimetresOf(rootSize(c), screen);
  if (screen.samePixels(*before)) {
    setCrtc(c, crtc, what, known);
    return;
  }
  ScreenSize grown{std::max(before->width, screen.width), std::max(before->height, screen.height), 0, 0};
  grown = withMillimetresOf(grown, screen);
  const ServerGrab grab(c);
  // Read again under the grab: what the server holds now is what the CRTC must fit.
  const ScreenSize now = withMillimetresOf(rootSize(c), *before);
  if (!grown.samePixels(now)) setScreenSize(c, grown);
  try {
    setCrtc(c, crtc, what, known);
  } catch (const dd::DirectDrawError& failed) {
    if (grown.samePixels(now)) throw;
    try {
      setScreenSize(c, now);
    } catch (const dd::DirectDrawError& back) {
      throw dd::DirectDrawError(failed.code(), std::string(failed.what()) + "; putting the screen back to " +
                                                   sizeText(now.width, now.height) + " failed too: " + back.what());
    }
    throw;
  }
  if (!grown.samePixels(screen)) setScreenSize(c, screen);
}

void checkScreenFits(const Connection& c, const ScreenSize& size) {
  auto range = checkedReply(c.xcb, xcb_randr_get_screen_size_range_reply,
                            xcb_randr_get_screen_size_range(c.xcb, c.root()), dd::DDERR_GENERIC,
                            "RandR: GetScreenSizeRange");
  if (size.width > range->max_width || size.height > range->max_height) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the screen cannot be " +
                                                             sizeText(size.width, size.height) + ", at most " +
                                                             sizeText(range->max_width, range->max_height));
  }
}

// The screen that is exactly the union of the lit CRTCs once `crtc` shows `mode`, so that with one output
// the window covers all of it; with the dots per millimetre of `like`.
ScreenSize fittingScreen(const Connection& c, const ScreenResources& resources, const CrtcConfig& crtc,
                         const xcb_randr_mode_info_t& mode, const ScreenSize& like) {
  const bool sideways = isSideways(crtc.rotation);
  int width = crtc.x + (sideways ? mode.height : mode.width);
  int height = crtc.y + (sideways ? mode.width : mode.height);
  for (xcb_randr_crtc_t other : resources.crtcs) {
    if (other == crtc.crtc) continue;
    auto info = crtcInfo(c, other, resources.configTimestamp);
    if (info->mode == XCB_NONE) continue;
    width = std::max<int>(width, info->x + info->width);
    height = std::max<int>(height, info->y + info->height);
  }
  return withMillimetresOf(ScreenSize{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0}, like);
}

ScreenSize screenOf(const CrtcConfig& config) {
  return ScreenSize{config.screenWidth, config.screenHeight, config.screenMmWidth, config.screenMmHeight};
}

// What the output offers now: its name, its modes, and which of them is preferred.
struct OutputOffer {
  std::string name;
  std::vector<xcb_randr_mode_t> modes;
  int preferred = 0;  // the first `preferred` modes are the preferred ones
};

OutputOffer outputOffer(const Connection& c, xcb_randr_output_t output, xcb_timestamp_t timestamp) {
  auto info = checkedReply(c.xcb, xcb_randr_get_output_info_reply, xcb_randr_get_output_info(c.xcb, output, timestamp),
                           dd::DDERR_GENERIC, "RandR: GetOutputInfo of output " + std::to_string(output));
  OutputOffer offer;
  const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
  offer.name.assign(name, static_cast<size_t>(info->name_len));
  const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info.get());
  offer.modes.assign(modes, modes + xcb_randr_get_output_info_modes_length(info.get()));
  offer.preferred = info->num_preferred;
  return offer;
}

// The desktop's mode if the output still has it; else one of the same size; else the preferred one (the
// first, for an output that prefers none).
const xcb_randr_mode_info_t* desktopOrFallback(const ScreenResources& resources, const OutputOffer& offer,
                                               const CrtcConfig& config) {
  const auto offered = [&](xcb_randr_mode_t id) {
    return std::find(offer.modes.begin(), offer.modes.end(), id) != offer.modes.end() ? resources.mode(id) : nullptr;
  };
  if (const xcb_randr_mode_info_t* same = offered(config.mode)) return same;
  for (xcb_randr_mode_t id : offer.modes) {
    const xcb_randr_mode_info_t* mode = offered(id);
    if (mode != nullptr && mode->width == config.modeWidth && mode->height == config.modeHeight) return mode;
  }
  return offer.modes.empty() ? nullptr : offered(offer.modes.front());
}

}  // namespace

std::string describeMode(const xcb_randr_mode_info_t& mode) {
  double lines = mode.vtotal;
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) lines *= 2;
  if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) lines /= 2;
  const double hertz = mode.htotal != 0 && lines > 0 ? mode.dot_clock / (mode.htotal * lines) : 0.0;
  // Tenths by hand: the toolkit sets the user's locale, and a message should not say "60,0 Hz" in one place only.
  const long tenths = std::lround(hertz * 10);
  return sizeText(mode.width, mode.height) + " at " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " Hz";
}

CrtcConfig readCrtcConfig(const Connection& c, xcb_randr_crtc_t crtc) {
  const ScreenResources resources = screenResources(c);
  auto info = crtcInfo(c, crtc, resources.configTimestamp);
  CrtcConfig config;
  config.crtc = crtc;
  config.mode = info->mode;
  config.x = info->x;
  config.y = info->y;
  config.rotation = info->rotation;
  const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
  config.outputs.assign(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(info.get()));
  if (const xcb_randr_mode_info_t* mode = resources.mode(info->mode)) {
    config.modeWidth = mode->width;
    config.modeHeight = mode->height;
    config.modeText = describeMode(*mode);
  }
  config.xwayland = !config.outputs.empty() && isXwaylandOutput(c, config.outputs.front());
  // Xwayland's screen is never resized, so its millimetres are never needed.
  const ScreenSize screen = config.xwayland ? rootSize(c) : currentScreenSize(c);
  config.screenWidth = screen.width;
  config.screenHeight = screen.height;
  config.screenMmWidth = screen.mmWidth;
  config.screenMmHeight = screen.mmHeight;
  return config;
}

ScreenRect crtcRect(const Connection& c, xcb_randr_crtc_t crtc, xcb_randr_mode_t* mode) {
  auto info = crtcInfo(c, crtc, XCB_CURRENT_TIME);
  if (mode != nullptr) *mode = info->mode;
  ScreenRect rect{info->x, info->y, info->width, info->height};
  if (info->mode == XCB_NONE || xcb_randr_get_crtc_info_outputs_length(info.get()) == 0) return rect;
  // Xwayland answers with the mode this connection set but with the monitor's own size; elsewhere a mode
  // of another size than the CRTC's means a scaling transform, and the CRTC's size is right.
  const ScreenResources resources = screenResources(c);
  const xcb_randr_mode_info_t* shown = resources.mode(info->mode);
  if (shown == nullptr) return rect;
  const bool sideways = isSideways(info->rotation);
  const uint16_t width = sideways ? shown->height : shown->width;
  const uint16_t height = sideways ? shown->width : shown->height;
  if ((width != rect.width || height != rect.height) &&
      isXwaylandOutput(c, xcb_randr_get_crtc_info_outputs(info.get())[0])) {
    rect.width = width;
    rect.height = height;
  }
  return rect;
}

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  setCrtcMode(c, output, mode, readCrtcConfig(c, output.crtc));
}

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode, const CrtcConfig& now) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  const ScreenResources resources = screenResources(c);
  const xcb_randr_mode_info_t* info = resources.mode(mode);
  if (info == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "RandR: the chosen mode of " + output.name + " has been deleted");
  }
  const std::string what = describeMode(*info) + " on " + output.name;
  CrtcConfig target = now;
  target.mode = mode;
  if (target.outputs.empty()) target.outputs.push_back(output.output);
  if (target.xwayland) {
    // Xwayland records the mode for this connection and scales its full-screen windows; the screen stays.
    setCrtc(c, target, what, resources.configTimestamp);
    return;
  }
  const ScreenSize before = screenOf(target);
  const ScreenSize screen = fittingScreen(c, resources, target, *info, before);
  if (!screen.samePixels(before)) checkScreenFits(c, screen);
  transition(c, target, screen, what, before, resources.configTimestamp);
}

void applyCrtcConfig(const Connection& c, const CrtcConfig& config) {
  if (config.mode == XCB_NONE || config.outputs.empty()) {
    transition(c, config, screenOf(config), "no mode on CRTC " + std::to_string(config.crtc));
    return;
  }
  const ScreenResources resources = screenResources(c);
  const OutputOffer offer = outputOffer(c, config.outputs.front(), resources.configTimestamp);
  const xcb_randr_mode_info_t* mode = desktopOrFallback(resources, offer, config);
  if (mode == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the desktop's mode " + config.modeText + " of " +
                                                             offer.name + " is gone, and the output has no other");
  }
  CrtcConfig target = config;
  target.mode = mode->id;
  const std::string what = describeMode(*mode) + " on " + offer.name;
  if (config.xwayland) {
    // Setting the real mode again from this connection ends Xwayland's emulation for it.
    setCrtc(c, target, what, resources.configTimestamp);
    return;
  }
  ScreenSize screen = screenOf(config);
  if (mode->width != config.modeWidth || mode->height != config.modeHeight) {
    screen = fittingScreen(c, resources, target, *mode, screenOf(config));
    checkScreenFits(c, screen);
  }
  transition(c, target, screen, what, std::nullopt, resources.configTimestamp);
}

}  // namespace x11
