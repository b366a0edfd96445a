// The screen's RandR and Present answers that the capability report needs.
#include "display_driver/x11/caps/caps_screen.h"

#include <xcb/present.h>
#include <xcb/randr.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

Answer<ScreenFigures> askScreenFigures(const Connection& c, const PrimaryOutput& output) {
  // RandR 1.2 is there (the connection checked it) and the CRTC is the output's, so a failure is a real
  // error. The answers are taken in the order asked: the first refusal is the one named.
  const bool lit = output.crtc != XCB_NONE;
  PendingReply<xcb_randr_get_crtc_gamma_size_cookie_t> gamma;
  if (lit) gamma = PendingReply(c.xcb, xcb_randr_get_crtc_gamma_size(c.xcb, output.crtc));
  PendingReply range(c.xcb, xcb_randr_get_screen_size_range(c.xcb, c.root()));
  PendingReply<xcb_randr_get_crtc_info_cookie_t> crtc;
  if (lit) crtc = PendingReply(c.xcb, xcb_randr_get_crtc_info(c.xcb, output.crtc, XCB_CURRENT_TIME));
  return answerOf([&c, lit, gamma = std::move(gamma), range = std::move(range), crtc = std::move(crtc)]() mutable {
    ScreenFigures figures;
    if (lit) {
      figures.gammaRampSize = checkedReply(c.xcb, xcb_randr_get_crtc_gamma_size_reply, gamma.take(),
                                           dd::DDERR_GENERIC, "RandR: GetCrtcGammaSize")
                                  ->size;
    }
    figures.maxScreenWidth = checkedReply(c.xcb, xcb_randr_get_screen_size_range_reply, range.take(),
                                          dd::DDERR_GENERIC, "RandR: GetScreenSizeRange")
                                 ->max_width;
    figures.currentWidth = lit ? checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, crtc.take(), dd::DDERR_GENERIC,
                                              "RandR: GetCrtcInfo")
                                     ->width
                               : c.screen->width_in_pixels;
    return figures;
  });
}

Answer<bool> askPresentsAsync(const Connection& c, const PrimaryOutput& output) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_present_id);
  if (ext == nullptr || ext->present == 0) return [] { return false; };
  // The version first, as the server wants it.
  PendingReply versionAsked(c.xcb,
                            xcb_present_query_version(c.xcb, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION));
  const uint32_t target = output.crtc != XCB_NONE ? output.crtc : c.root();
  PendingReply capsAsked(c.xcb, xcb_present_query_capabilities(c.xcb, target));
  return answerOf([&c, versionAsked = std::move(versionAsked), capsAsked = std::move(capsAsked)]() mutable {
    const auto version = optionalReply(c.xcb, xcb_present_query_version_reply, versionAsked.take());
    const auto caps = optionalReply(c.xcb, xcb_present_query_capabilities_reply, capsAsked.take());
    return version && caps && (caps->capabilities & XCB_PRESENT_CAPABILITY_ASYNC) != 0;
  });
}

}  // namespace x11
