// X errors named as a message shows them, provoked on a real X server: core and RandR errors, the
// request each answers, and a failed reply turned into a DirectDrawError with the caller's code.
#include <gtest/gtest.h>

#include <cstdlib>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/private_connection.h"
#include "display_driver/x11/base/x_error.h"
#include "support/xserver_support.h"

namespace {

using xserver::kNoSuchId;

TEST(XError, NamesTheErrorAndTheRequestOfCoreAndRandrFailures) {
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  xcb_connection_t* c = own.xcb();
  xcb_generic_error_t* error = nullptr;
  std::free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kNoSuchId), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(x11::describeError(c, *error), "BadWindow in GetWindowAttributes");
  std::free(error);

  error = nullptr;
  std::free(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, kNoSuchId, XCB_CURRENT_TIME), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(x11::describeError(c, *error), "BadRRCrtc in RRGetCrtcInfo");
  std::free(error);
}

TEST(XError, AFailedReplyThrowsWithTheCallersCodeAndWhatFailed) {
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  xcb_connection_t* c = own.xcb();
  try {
    x11::checkedReply(c, xcb_randr_get_crtc_info_reply, xcb_randr_get_crtc_info(c, kNoSuchId, XCB_CURRENT_TIME),
                      dd::DDERR_GENERIC, "RandR: GetCrtcInfo of CRTC 1");
    FAIL() << "no error";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_GENERIC);
    EXPECT_STREQ(e.what(), "RandR: GetCrtcInfo of CRTC 1 failed: BadRRCrtc in RRGetCrtcInfo");
  }
  // A reply that worked comes back, and a dropped failure is only a null.
  auto focus = x11::checkedReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c), dd::DDERR_GENERIC, "focus");
  EXPECT_NE(focus, nullptr);
  EXPECT_EQ(x11::optionalReply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, kNoSuchId)), nullptr);
}

}  // namespace
