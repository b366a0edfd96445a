// Setting a mode on the primary CRTC through RandR, with the screen resized around it, and undoing it.
#include "display_driver/x11/mode_set.h"

#include <algorithm>

#include "display_driver/directdraw.h"

namespace x11 {

namespace {

struct ScreenSize {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t mmWidth = 0;
  uint32_t mmHeight = 0;
  bool operator==(const ScreenSize&) const = default;
};

Reply<xcb_randr_get_crtc_info_reply_t> crtcInfo(const Connection& c, xcb_randr_crtc_t crtc,
                                                xcb_timestamp_t configTimestamp) {
  Reply<xcb_randr_get_crtc_info_reply_t> info(
      xcb_randr_get_crtc_info_reply(c.xcb, xcb_randr_get_crtc_info(c.xcb, crtc, configTimestamp), nullptr));
  if (!info) throw dd::DirectDrawError(dd::DDERR_GENERIC, "RandR: GetCrtcInfo failed for CRTC " + std::to_string(crtc));
  return info;
}

// The root window's geometry is the screen's size now; the setup block only knows it at connection time.
ScreenSize currentScreenSize(const Connection& c) {
  auto geometryCookie = xcb_get_geometry(c.xcb, c.root());
  auto infoCookie = xcb_randr_get_screen_info(c.xcb, c.root());
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c.xcb, geometryCookie, nullptr));
  Reply<xcb_randr_get_screen_info_reply_t> info(xcb_randr_get_screen_info_reply(c.xcb, infoCookie, nullptr));
  if (!geometry) throw dd::DirectDrawError(dd::DDERR_GENERIC, "X11: GetGeometry of the root window failed");
  ScreenSize s{geometry->width, geometry->height, c.screen->width_in_millimeters, c.screen->height_in_millimeters};
  // RandR's size list holds the current size with the millimetres the last SetScreenSize gave it.
  if (info && info->sizeID < xcb_randr_get_screen_info_sizes_length(info.get())) {
    const xcb_randr_screen_size_t& size = xcb_randr_get_screen_info_sizes(info.get())[info->sizeID];
    if (size.width == s.width && size.height == s.height) {
      s.mmWidth = size.mwidth;
      s.mmHeight = size.mheight;
    }
  }
  return s;
}

bool isSideways(uint16_t rotation) {
  return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

void setScreenSize(const Connection& c, const ScreenSize& size) {
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c.xcb, xcb_randr_set_screen_size_checked(c.xcb, c.root(), size.width, size.height, size.mmWidth, size.mmHeight)));
  if (error) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: SetScreenSize " + std::to_string(size.width) + "x" +
                                                             std::to_string(size.height) + " failed (error " +
                                                             std::to_string(error->error_code) + ")");
  }
}

// Sets the CRTC with the server's current config timestamp, reading it again once if it moved meanwhile.
void setCrtc(const Connection& c, const CrtcConfig& target) {
  for (int attempt = 0;; ++attempt) {
    const ScreenResources resources = screenResources(c);
    Reply<xcb_randr_set_crtc_config_reply_t> reply(xcb_randr_set_crtc_config_reply(
        c.xcb,
        xcb_randr_set_crtc_config(c.xcb, target.crtc, XCB_CURRENT_TIME, resources.configTimestamp, target.x, target.y,
                                  target.mode, target.rotation, static_cast<uint32_t>(target.outputs.size()),
                                  target.outputs.data()),
        nullptr));
    if (reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS) return;
    if (reply && reply->status == XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME && attempt == 0) continue;
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE,
                              "RandR: SetCrtcConfig of mode " + std::to_string(target.mode) + " failed" +
                                  (reply ? " (status " + std::to_string(reply->status) + ")" : std::string()));
  }
}

// Moves from the screen and CRTC as they are to `crtc` on a screen of `screen`: the screen grows before
// the CRTC changes and shrinks after, so that the CRTC always fits inside it.
void transition(const Connection& c, const CrtcConfig& crtc, const ScreenSize& screen) {
  const ScreenSize now = currentScreenSize(c);
  ScreenSize grown = now;
  grown.width = std::max(now.width, screen.width);
  grown.height = std::max(now.height, screen.height);
  if (grown.width != now.width || grown.height != now.height) {
    grown.mmWidth = now.width ? now.mmWidth * grown.width / now.width : screen.mmWidth;
    grown.mmHeight = now.height ? now.mmHeight * grown.height / now.height : screen.mmHeight;
    setScreenSize(c, grown);
  }
  setCrtc(c, crtc);
  if (!(grown == screen)) setScreenSize(c, screen);
}

void checkScreenFits(const Connection& c, const ScreenSize& size) {
  Reply<xcb_randr_get_screen_size_range_reply_t> range(
      xcb_randr_get_screen_size_range_reply(c.xcb, xcb_randr_get_screen_size_range(c.xcb, c.root()), nullptr));
  if (range && (size.width > range->max_width || size.height > range->max_height)) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the screen cannot be " + std::to_string(size.width) +
                                                             "x" + std::to_string(size.height) + ", at most " +
                                                             std::to_string(range->max_width) + "x" +
                                                             std::to_string(range->max_height));
  }
}

}  // namespace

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
  const ScreenSize screen = currentScreenSize(c);
  config.screenWidth = screen.width;
  config.screenHeight = screen.height;
  config.screenMmWidth = screen.mmWidth;
  config.screenMmHeight = screen.mmHeight;
  return config;
}

ScreenRect crtcRect(const Connection& c, xcb_randr_crtc_t crtc, xcb_randr_mode_t* mode) {
  auto info = crtcInfo(c, crtc, XCB_CURRENT_TIME);
  if (mode != nullptr) *mode = info->mode;
  return ScreenRect{info->x, info->y, info->width, info->height};
}

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  const ScreenResources resources = screenResources(c);
  const xcb_randr_mode_info_t* info = resources.mode(mode);
  if (info == nullptr) throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "RandR: mode " + std::to_string(mode) + " is gone");
  CrtcConfig target = readCrtcConfig(c, output.crtc);
  target.mode = mode;
  if (target.outputs.empty()) target.outputs.push_back(output.output);
  const bool sideways = isSideways(target.rotation);
  const int right = target.x + (sideways ? info->height : info->width);
  const int bottom = target.y + (sideways ? info->width : info->height);

  // The screen is exactly the union of the lit CRTCs, so that with one output the window covers all of it.
  ScreenSize screen{static_cast<uint16_t>(right), static_cast<uint16_t>(bottom), 0, 0};
  for (xcb_randr_crtc_t other : resources.crtcs) {
    if (other == output.crtc) continue;
    auto otherInfo = crtcInfo(c, other, resources.configTimestamp);
    if (otherInfo->mode == XCB_NONE) continue;
    screen.width = static_cast<uint16_t>(std::max<int>(screen.width, otherInfo->x + otherInfo->width));
    screen.height = static_cast<uint16_t>(std::max<int>(screen.height, otherInfo->y + otherInfo->height));
  }
  // Keep the screen's dots per millimetre, as xrandr does.
  screen.mmWidth = target.screenWidth ? target.screenMmWidth * screen.width / target.screenWidth : 0;
  screen.mmHeight = target.screenHeight ? target.screenMmHeight * screen.height / target.screenHeight : 0;
  checkScreenFits(c, screen);
  transition(c, target, screen);
}

void applyCrtcConfig(const Connection& c, const CrtcConfig& config) {
  transition(c, config, ScreenSize{config.screenWidth, config.screenHeight, config.screenMmWidth, config.screenMmHeight});
}

}  // namespace x11
