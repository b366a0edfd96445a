// Mode sets and restores against a real X server where they can go wrong: the desktop's mode deleted during
// a test mode (normal and emergency restore), a CRTC change that fails after the screen grew, errors in
// words, and the requests that would make the server probe every output.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <xcb/randr.h>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/modes/mode_set.h"
#include "display_driver/x11/modes/modes.h"
#include "display_driver/x11/base/private_connection.h"
#include "support/xserver_support.h"

// The driver's calls of these land here first (it is linked statically into this program): each is
// counted, then passed on to libxcb and libxcb-randr.
namespace {
int screenInfoRequests = 0;
int screenResourcesRequests = 0;
int currentResourcesRequests = 0;
// The server grabs under way, whether the screen's resources were read since the outermost began, and the
// changes sent, with those sent outside a grab or before the grab's reading.
int grabs = 0;
bool readInGrab = false;
int changes = 0;
int changesUnread = 0;

void countChange() {
  ++changes;
  if (grabs == 0 || !readInGrab) ++changesUnread;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
xcb_randr_get_screen_info_cookie_t xcb_randr_get_screen_info(xcb_connection_t* c, xcb_window_t window) {
  ++screenInfoRequests;
  static auto real = next<decltype(&xcb_randr_get_screen_info)>("xcb_randr_get_screen_info");
  return real(c, window);
}
xcb_randr_get_screen_resources_cookie_t xcb_randr_get_screen_resources(xcb_connection_t* c, xcb_window_t window) {
  ++screenResourcesRequests;
  static auto real = next<decltype(&xcb_randr_get_screen_resources)>("xcb_randr_get_screen_resources");
  return real(c, window);
}
xcb_randr_get_screen_resources_current_cookie_t xcb_randr_get_screen_resources_current(xcb_connection_t* c,
                                                                                      xcb_window_t window) {
  ++currentResourcesRequests;
  if (grabs > 0) readInGrab = true;
  static auto real =
      next<decltype(&xcb_randr_get_screen_resources_current)>("xcb_randr_get_screen_resources_current");
  return real(c, window);
}
xcb_void_cookie_t xcb_grab_server(xcb_connection_t* c) {
  if (grabs++ == 0) readInGrab = false;
  static auto real = next<decltype(&xcb_grab_server)>("xcb_grab_server");
  return real(c);
}
xcb_void_cookie_t xcb_ungrab_server(xcb_connection_t* c) {
  --grabs;
  static auto real = next<decltype(&xcb_ungrab_server)>("xcb_ungrab_server");
  return real(c);
}
xcb_randr_set_crtc_config_cookie_t xcb_randr_set_crtc_config(xcb_connection_t* c, xcb_randr_crtc_t crtc,
                                                             xcb_timestamp_t timestamp,
                                                             xcb_timestamp_t config_timestamp, int16_t x, int16_t y,
                                                             xcb_randr_mode_t mode, uint16_t rotation,
                                                             uint32_t outputs_len, const xcb_randr_output_t* outputs) {
  countChange();
  static auto real = next<decltype(&xcb_randr_set_crtc_config)>("xcb_randr_set_crtc_config");
  return real(c, crtc, timestamp, config_timestamp, x, y, mode, rotation, outputs_len, outputs);
}
xcb_void_cookie_t xcb_randr_set_screen_size_checked(xcb_connection_t* c, xcb_window_t window, uint16_t width,
                                                    uint16_t height, uint32_t mm_width, uint32_t mm_height) {
  countChange();
  static auto real = next<decltype(&xcb_randr_set_screen_size_checked)>("xcb_randr_set_screen_size_checked");
  return real(c, window, width, height, mm_width, mm_height);
}
}

namespace {

using namespace xserver;

// "1500x800u" or "1920x1080": the name of the mode the primary output shows.
std::string shownModeName() {
  return firstMatch(run("xrandr --current --verbose"), "\\n  (\\S+) \\(0x[0-9a-f]+\\)[^\\n]*\\*current");
}
std::string shownModeSize() { return firstMatch(run("xrandr --current"), "connected primary (\\d+x\\d+)\\+"); }

// A user mode of 1500x800 (the reproduction's), and one of the same size with other timings.
const char* const kUserMode = "1500x800u 100.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync";
const char* const kTwinMode = "1500x800v 90.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync";

class ModeSet : public ::testing::Test {
 protected:
  void SetUp() override {
    output = primaryOutputName();
    ASSERT_FALSE(output.empty());
  }
  void TearDown() override {
    display.reset();
    dd::restoreAllDisplayModes();
    run("xrandr --output " + output + " --mode 1920x1080 --fb 1920x1080");
    for (const char* name : {"1500x800u", "1500x800v", "1024x768w"}) {
      run("xrandr --delmode " + output + " " + name + " 2>/dev/null");
      run(std::string("xrandr --rmmode ") + name + " 2>/dev/null");
    }
  }

  void addUserMode(const char* line, bool toOutput = true) {
    const std::string name = std::string(line).substr(0, std::string(line).find(' '));
    run(std::string("xrandr --newmode ") + line);
    if (toOutput) run("xrandr --addmode " + output + " " + name);
  }
  void deleteUserMode(const std::string& name) {
    run("xrandr --delmode " + output + " " + name);
    run("xrandr --rmmode " + name);
  }

  std::string output;
  std::shared_ptr<dd::DirectDraw7> display;
};

// The desktop shows a user mode, which another program deletes while the test mode is shown: the restore
// takes a mode of the same size if there is one, else the output's preferred mode, with the screen to match.
TEST_F(ModeSet, RestoreFallsBackWhenTheDesktopsModeWasDeletedMeanwhile) {
  struct Case {
    const char* name;
    bool emergency;
    bool twin;
    const char* mode;
    const char* size;
    const char* screen;
  };
  for (const Case& c :
       {Case{"restore, same size left", false, true, "1500x800v", "1500x800", "1500 x 800"},
        Case{"restore, nothing of that size", false, false, "1920x1080", "1920x1080", "1920 x 1080"},
        Case{"emergency, same size left", true, true, "1500x800v", "1500x800", "1500 x 800"},
        Case{"emergency, nothing of that size", true, false, "1920x1080", "1920x1080", "1920 x 1080"}}) {
    SCOPED_TRACE(c.name);
    addUserMode(kUserMode);
    if (c.twin) addUserMode(kTwinMode);
    run("xrandr --output " + output + " --mode 1500x800u");
    ASSERT_EQ(shownModeName(), "1500x800u");
    ASSERT_EQ(screenSize(), "1500 x 800");

    display = x11::makeDirectX7()->DirectDrawCreate("");
    display->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
    ASSERT_EQ(screenSize(), "1024 x 768");
    deleteUserMode("1500x800u");

    if (c.emergency) {
      dd::restoreAllDisplayModes();
    } else {
      EXPECT_NO_THROW(display->RestoreDisplayMode());
    }
    EXPECT_EQ(shownModeName(), c.mode);
    EXPECT_EQ(shownModeSize(), c.size);
    EXPECT_EQ(screenSize(), c.screen);
    display.reset();
    TearDown();
  }
}

// A mode that the output does not list makes SetCrtcConfig fail after the screen grew for it: the screen
// goes back to its size, and the message names the mode in words and the X error by name.
TEST_F(ModeSet, ACrtcChangeThatFailsAfterTheScreenGrewPutsTheSizeBack) {
  run("xrandr --output " + output + " --mode 800x600 --fb 800x600");
  ASSERT_EQ(screenSize(), "800 x 600");
  addUserMode("1024x768w 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync", false);

  x11::PrivateConnection own(std::getenv("DISPLAY"));
  const x11::PrimaryOutput primary = x11::findOutput(own.connection());
  const x11::ScreenResources resources = x11::screenResources(own.connection());
  xcb_randr_mode_t unlisted = XCB_NONE;
  for (const xcb_randr_mode_info_t& mode : resources.modes) {
    if (mode.width == 1024 && mode.height == 768 && mode.dot_clock == 65000000 &&
        x11::findOutputMode(own.connection(), primary, {1024, 768}) != mode.id) {
      unlisted = mode.id;
    }
  }
  ASSERT_NE(unlisted, XCB_NONE);
  try {
    const x11::Connection& c = own.connection();
    x11::setCrtcMode(c, primary, unlisted, x11::readCrtcConfig(c, primary, x11::setupScreen(c)));
    ADD_FAILURE() << "the unlisted mode was set";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_UNSUPPORTEDMODE);
    const std::string message = e.what();
    EXPECT_NE(message.find("SetCrtcConfig of 1024x768 at 60.0 Hz on " + output), std::string::npos) << message;
    EXPECT_NE(message.find("BadMatch in RRSetCrtcConfig"), std::string::npos) << message;
  }
  EXPECT_EQ(screenSize(), "800 x 600");
  EXPECT_EQ(shownModeSize(), "800x600");
}

TEST_F(ModeSet, ModesAreDescribedBySizeAndRefresh) {
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  xcb_connection_t* c = own.xcb();
  std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, decltype(&std::free)> r(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, own.connection().root()), nullptr),
      &std::free);
  ASSERT_NE(r, nullptr);
  // The server may hold several modes of one name (its own and the configuration's): "name|description".
  std::set<std::string> described;
  const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(r.get());
  const auto* names = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r.get()));
  for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r.get()); ++i) {
    described.insert(std::string(names, modes[i].name_len) + "|" + x11::describeMode(modes[i]));
    names += modes[i].name_len;
  }
  for (const char* expected : {"1024x768|1024x768 at 60.0 Hz", "1024x768_75|1024x768 at 75.0 Hz",
                               "800x600|800x600 at 60.3 Hz", "1920x1080|1920x1080 at 60.0 Hz"}) {
    EXPECT_EQ(described.count(expected), 1u) << expected;
  }
}

// RRGetScreenInfo and RRGetScreenResources make the server probe every output (slow on real hardware):
// neither is sent on a mode set, a restore or an emergency restore.
TEST_F(ModeSet, NoRequestThatProbesTheOutputsOnASetOrARestore) {
  display = x11::makeDirectX7()->DirectDrawCreate("");
  screenInfoRequests = screenResourcesRequests = currentResourcesRequests = 0;
  const int32_t bpp = serverBitsPerPixel();
  display->SetDisplayMode(1024, 768, bpp, 0, 0);
  display->SetDisplayMode(800, 600, bpp, 0, 0);
  display->RestoreDisplayMode();
  display->SetDisplayMode(640, 480, bpp, 0, 0);
  dd::restoreAllDisplayModes();
  EXPECT_EQ(screenSize(), "1920 x 1080");
  EXPECT_EQ(screenInfoRequests, 0);
  EXPECT_EQ(screenResourcesRequests, 0);
  EXPECT_GT(currentResourcesRequests, 0) << "the counting wrappers are not in the driver's way";

  // The wrappers see a call made here, so a zero above is the driver's.
  x11::PrivateConnection own(std::getenv("DISPLAY"));
  std::free(xcb_randr_get_screen_info_reply(own.xcb(), xcb_randr_get_screen_info(own.xcb(), own.connection().root()),
                                            nullptr));
  EXPECT_EQ(screenInfoRequests, 1);
}

// Another program's change between a change's reading of the layout and its setting could be undone by it:
// each change holds the server from its reading on. Mode sets, restores (with and without a resize: the
// test mode of the desktop's size) and the emergency restore.
TEST_F(ModeSet, EveryChangeReadsTheLayoutAndSetsItInsideOneServerGrab) {
  display = x11::makeDirectX7()->DirectDrawCreate("");
  changes = changesUnread = 0;
  const int32_t bpp = serverBitsPerPixel();
  display->SetDisplayMode(1024, 768, bpp, 0, 0);
  display->SetDisplayMode(1920, 1080, bpp, 0, 0);
  display->RestoreDisplayMode();
  display->SetDisplayMode(800, 600, bpp, 0, 0);
  display->RestoreDisplayMode();
  display->SetDisplayMode(640, 480, bpp, 0, 0);
  dd::restoreAllDisplayModes();
  EXPECT_EQ(screenSize(), "1920 x 1080");
  EXPECT_EQ(grabs, 0);
  EXPECT_GE(changes, 9) << "the counting wrappers are not in the driver's way";
  EXPECT_EQ(changesUnread, 0);
}

}  // namespace
