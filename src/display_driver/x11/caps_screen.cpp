// The screen's RandR and Present answers that the capability report needs.
#include "display_driver/x11/caps_screen.h"

#include <xcb/present.h>
#include <xcb/randr.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/x_error.h"

namespace x11 {

uint32_t gammaRampSize(const Connection& c, const PrimaryOutput& output) {
  if (output.crtc == XCB_NONE) return 0;
  // RandR 1.2 is there (the connection checked it) and the CRTC is the output's: a failure is a real error.
  return checkedReply(c.xcb, xcb_randr_get_crtc_gamma_size_reply, xcb_randr_get_crtc_gamma_size(c.xcb, output.crtc),
                      dd::DDERR_GENERIC, "RandR: GetCrtcGammaSize")
      ->size;
}

uint32_t maxScreenWidth(const Connection& c) {
  return checkedReply(c.xcb, xcb_randr_get_screen_size_range_reply, xcb_randr_get_screen_size_range(c.xcb, c.root()),
                      dd::DDERR_GENERIC, "RandR: GetScreenSizeRange")
      ->max_width;
}

uint32_t currentWidth(const Connection& c, const PrimaryOutput& output) {
  if (output.crtc == XCB_NONE) return c.screen->width_in_pixels;
  const auto cookie = xcb_randr_get_crtc_info(c.xcb, output.crtc, XCB_CURRENT_TIME);
  return checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, cookie, dd::DDERR_GENERIC, "RandR: GetCrtcInfo")->width;
}

bool presentsAsync(const Connection& c, const PrimaryOutput& output) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) return false;
  // Both asked at once (the server answers them in order, the version first): one wait.
  const auto versionCookie = xcb_present_query_version(c.xcb, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION);
  const uint32_t target = output.crtc != XCB_NONE ? output.crtc : c.root();
  const auto capsCookie = xcb_present_query_capabilities(c.xcb, target);
  const auto version = optionalReply(c.xcb, xcb_present_query_version_reply, versionCookie);
  const auto caps = optionalReply(c.xcb, xcb_present_query_capabilities_reply, capsCookie);
  return version && caps && (caps->capabilities & XCB_PRESENT_CAPABILITY_ASYNC) != 0;
}

}  // namespace x11
