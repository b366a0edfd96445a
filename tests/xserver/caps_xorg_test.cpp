// The capability report from the real X11 driver on the test Xorg server (dummy video driver).
// What that server has, as it answers: a 256-entry gamma ramp on every CRTC, a screen size limit of
// 32767 x 32767 over a 1920-wide output, RENDER 0.11 with ARGB32, Present without Async, no DRI3,
// DRI2 without a device, no vendor GLX, XVideo without adaptors, and no GPU at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <QLocale>

#include "display_driver/x11/caps/caps_screen.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/base/private_connection.h"
#include "main_window/capability_report.h"
#include "support/xserver_support.h"

namespace {

TEST(CapsOnXorgDummy, ReportShowsWhatTheServerHas) {
  std::shared_ptr<dd::DirectDraw7> driver = x11::makeDirectX7()->DirectDrawCreate("");
  dd::DDCAPS hw{};
  dd::DDCAPS hel{};
  driver->GetCaps(hw, hel);

  EXPECT_EQ(hw.lVidMemTotal, 0);
  EXPECT_EQ(hw.lVidMemFree, 0);
  EXPECT_EQ(hw.lNumFourCCCodes, 0);
  const QStringList expected{
      "GENERAL INFORMATION",
      "   total video memory 0 bytes (.0Kb)",
      "   free video memory 0 bytes (.0Kb)",
      "   There are 0 FourCC codes available",
      "",
      "HARDWARE CAPABILITIES",
      "   Supports gamma correction",
      "   The driver is not certified",
      "   support for surfaces wider than the screen",
      "   Support for Alpha Blended Blit operations",
      "   Support for rotation Blit operations",
      "   No support for 3D acceleration",
      "   No support for asynchronous blitting",
      "   Support for stretching during Blit operations",
      "   No hardware support",
      "SOFTWARE CAPABILITIES",
      "   The device supports surfaces wider than the screen",
      "   No Software support for Alpha Blended Blit operations",
      "   No software support for rotation Blit operations",
      "   No software support for 3D acceleration",
      "   No software support for asynchronous blitting",
  };
  EXPECT_EQ(report::reportLines(hw, hel, QLocale::c()), expected);
}

using xserver::kNoSuchId;

// RandR is there (the driver requires 1.2), so a RandR probe that fails is an error, named for the message.
TEST(CapsOnXorgDummy, ARandrProbeThatFailsThrowsNamingTheRequest) {
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  const x11::Connection& real = own.connection();
  xcb_screen_t noSuchRoot = *real.screen;
  noSuchRoot.root = kNoSuchId;
  x11::Connection withoutRoot = real;
  withoutRoot.screen = &noSuchRoot;
  const x11::PrimaryOutput noSuchCrtc{XCB_NONE, kNoSuchId, "DUMMY0"};
  const x11::PrimaryOutput unlit{XCB_NONE, XCB_NONE, "DUMMY0"};
  const x11::PrimaryOutput lit = x11::findOutput(real);
  struct Case {
    const char* what;
    std::function<void()> probe;
  };
  // The answers are taken in the order asked: the first refusal is the one named.
  const Case cases[] = {
      {"RandR: GetCrtcGammaSize failed: BadRRCrtc in RRGetCrtcGammaSize",
       [&] { x11::askScreenFigures(real, noSuchCrtc)(); }},
      {"RandR: GetScreenSizeRange failed: BadWindow in RRGetScreenSizeRange",
       [&] { x11::askScreenFigures(withoutRoot, unlit)(); }},
      {"RandR: GetScreenSizeRange failed: BadWindow in RRGetScreenSizeRange",
       [&] { x11::askScreenFigures(withoutRoot, lit)(); }},
  };
  for (const Case& c : cases) {
    try {
      c.probe();
      ADD_FAILURE() << "no error, expected " << c.what;
    } catch (const dd::DirectDrawError& e) {
      EXPECT_EQ(e.code(), dd::DDERR_GENERIC);
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

// Present is optional: a query it refuses only clears the asynchronous-flip bit.
TEST(CapsOnXorgDummy, APresentQueryThatFailsClearsTheBitWithoutAnError) {
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  const x11::PrimaryOutput noSuchCrtc{XCB_NONE, kNoSuchId, "DUMMY0"};
  EXPECT_FALSE(x11::askPresentsAsync(own.connection(), noSuchCrtc)());
  // The connection is still usable afterwards.
  EXPECT_EQ(xcb_connection_has_error(own.xcb()), 0);
  EXPECT_GT(x11::askScreenFigures(own.connection(), {XCB_NONE, XCB_NONE, "DUMMY0"})().maxScreenWidth, 0U);
}

}  // namespace
