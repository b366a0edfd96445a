// The screen's RandR and Present answers that the capability report needs.
#include "display_driver/x11/caps_screen.h"

#include <cstdlib>

#include <xcb/present.h>
#include <xcb/randr.h>

namespace x11 {

uint32_t gammaRampSize(const Connection& c, const PrimaryOutput& output) {
  if (output.crtc == XCB_NONE) return 0;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_randr_get_crtc_gamma_size_reply_t> reply(
      xcb_randr_get_crtc_gamma_size_reply(c.xcb, xcb_randr_get_crtc_gamma_size(c.xcb, output.crtc), &error));
  std::free(error);
  return reply ? reply->size : 0;
}

uint32_t maxScreenWidth(const Connection& c) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_randr_get_screen_size_range_reply_t> reply(
      xcb_randr_get_screen_size_range_reply(c.xcb, xcb_randr_get_screen_size_range(c.xcb, c.root()), &error));
  std::free(error);
  return reply ? reply->max_width : 0;
}

uint32_t currentWidth(const Connection& c, const PrimaryOutput& output) {
  if (output.crtc == XCB_NONE) return c.screen->width_in_pixels;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_randr_get_crtc_info_reply_t> reply(xcb_randr_get_crtc_info_reply(
      c.xcb, xcb_randr_get_crtc_info(c.xcb, output.crtc, XCB_CURRENT_TIME), &error));
  std::free(error);
  return reply ? reply->width : c.screen->width_in_pixels;
}

bool presentsAsync(const Connection& c, const PrimaryOutput& output) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) return false;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_present_query_version_reply_t> version(xcb_present_query_version_reply(
      c.xcb, xcb_present_query_version(c.xcb, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION), &error));
  std::free(error);
  if (!version) return false;
  const uint32_t target = output.crtc != XCB_NONE ? output.crtc : c.root();
  error = nullptr;
  Reply<xcb_present_query_capabilities_reply_t> caps(
      xcb_present_query_capabilities_reply(c.xcb, xcb_present_query_capabilities(c.xcb, target), &error));
  std::free(error);
  return caps && (caps->capabilities & XCB_PRESENT_CAPABILITY_ASYNC) != 0;
}

}  // namespace x11
