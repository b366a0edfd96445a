// The capability report from the real X11 driver on the test Xorg server (dummy video driver).
// What that server has, as it answers: a 256-entry gamma ramp on every CRTC, a screen size limit of
// 32767 x 32767 over a 1920-wide output, RENDER 0.11 with ARGB32, Present without Async, no DRI3,
// DRI2 without a device, no vendor GLX, XVideo without adaptors, and no GPU at all.
#include <gtest/gtest.h>

#include <QLocale>

#include "display_driver/x11/driver.h"
#include "main_window/capability_report.h"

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

}  // namespace
