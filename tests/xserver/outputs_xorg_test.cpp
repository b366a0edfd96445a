// The output the X11 driver uses and the modes it lists, against a real server whose outputs a test
// lights, switches off, rotates and gives extra mode lines with xrandr: the dummy driver's outputs
// (DummyOutputs), and Xephyr's one output, which can rotate (RotatedOutput, under with-xephyr.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/modes/modes.h"
#include "support/flipping_chain.h"
#include "support/xserver_support.h"

namespace {

using namespace xserver;

void xrandr(const std::string& args) {
  ASSERT_EQ(std::system(("xrandr " + args).c_str()), 0) << "xrandr " << args;
}

std::string currentRefresh(const std::string& output) {
  for (const XrandrMode& m : xrandrOutput(output).modes) {
    if (m.current) return m.refresh;
  }
  return "none";
}

// "WxH+X+Y" of a lit output, empty when it is dark.
std::string placeOf(const std::string& output) {
  return firstMatch(xrandrOutput(output).line, " (\\d+x\\d+\\+\\d+\\+\\d+)");
}

std::vector<Size> listedSizes(dd::DirectDraw7& display) {
  dd::DDSURFACEDESC2 none;
  auto modes = display.GetDisplayModesEnum(0, none);
  std::vector<Size> sizes;
  for (int32_t i = 1; i <= modes->GetCount(); ++i) {
    dd::DDSURFACEDESC2 desc;
    modes->GetItem(i, desc);
    sizes.emplace_back(desc.lWidth, desc.lHeight);
  }
  return sizes;
}

QRect windowGeometry(xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> r(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  xcb_disconnect(c);
  return r ? QRect(r->x, r->y, r->width, r->height) : QRect();
}

// A test run's first steps as the program takes them: key window, exclusive level, the mode, the chain.
struct KeyWindowRun {
  std::unique_ptr<QWidget> window;
  xcb_window_t id = XCB_NONE;
  dd::SurfaceRef primary;
  dd::SurfaceRef back;

  void start(dd::DirectDraw7& display, int width, int height) {
    window = showKeyWindow();
    id = static_cast<xcb_window_t>(window->winId());
    display.SetCooperativeLevel(id, dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
    display.SetDisplayMode(width, height, serverBitsPerPixel(), 0, 0);
    const FlippingChain chain = createFlippingChain(display);
    primary = chain.primary;
    back = chain.back;
  }

  Size backBufferSize() const {
    dd::DDSURFACEDESC2 desc;
    back->GetSurfaceDesc(desc);
    return {desc.lWidth, desc.lHeight};
  }

  void end(dd::DirectDraw7& display) {
    display.RestoreDisplayMode();
    display.SetCooperativeLevel(id, dd::DDSCL_NORMAL);
  }
};

std::shared_ptr<dd::DirectDraw7> createDriver() { return x11::makeDirectX7()->DirectDrawCreate(""); }

// The dummy server as it starts: DUMMY0 lit at 1920x1080 and primary, DUMMY1 and the others dark.
class DummyOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(placeOf("DUMMY0"), "1920x1080+0+0") << "the server does not start as the tests expect";
    desktop = xrandrOutput("DUMMY0").line;
  }

  void TearDown() override {
    display.reset();
    dd::restoreAllDisplayModes();
    run("xrandr --output DUMMY1 --off --output DUMMY0 --mode 1920x1080 --pos 0x0 --rotate normal --primary");
    // A lit dummy output takes every mode of the monitor as its own; our additions may then stay on it.
    for (const auto& [output, mode] : added) run("xrandr --delmode " + output + " " + mode + " 2>/dev/null");
    for (const std::string& mode : created) run("xrandr --rmmode " + mode + " 2>/dev/null");
    EXPECT_EQ(xrandrOutput("DUMMY0").line, desktop) << "a test left the display changed";
    EXPECT_EQ(screenSize(), "1920 x 1080");
  }

  // A second output right of DUMMY0, lit at 1280x1024 and made the primary one.
  void lightSecondOutput() {
    addMode("DUMMY1", "1280x1024");
    addMode("DUMMY1", "800x600");
    xrandr("--output DUMMY1 --mode 1280x1024 --primary --right-of DUMMY0");
    ASSERT_EQ(placeOf("DUMMY1"), "1280x1024+1920+0");
  }

  void newMode(const std::string& name, const std::string& line) {
    xrandr("--newmode " + name + " " + line);
    created.push_back(name);
  }

  void addMode(const std::string& output, const std::string& mode) {
    xrandr("--addmode " + output + " " + mode);
    added.emplace_back(output, mode);
  }

  std::string desktop;
  std::vector<std::pair<std::string, std::string>> added;
  std::vector<std::string> created;
  std::shared_ptr<dd::DirectDraw7> display;
};

TEST_F(DummyOutputs, TheLitPrimaryOfTwoOutputsIsListedAndSwitched) {
  lightSecondOutput();
  display = createDriver();
  EXPECT_EQ(listedSizes(*display), xrandrSizes("DUMMY1"));

  KeyWindowRun run;
  run.start(*display, 800, 600);
  EXPECT_EQ(placeOf("DUMMY1"), "800x600+1920+0");
  EXPECT_EQ(placeOf("DUMMY0"), "1920x1080+0+0");
  EXPECT_EQ(windowGeometry(run.id), QRect(1920, 0, 800, 600));
  EXPECT_EQ(run.backBufferSize(), Size(800, 600));
  run.end(*display);
  EXPECT_EQ(placeOf("DUMMY1"), "1280x1024+1920+0");
}

// The primary output is switched off: its modes could not be set, so the lit one is used instead.
TEST_F(DummyOutputs, WithThePrimarySwitchedOffTheLitOutputIsListedAndSwitched) {
  lightSecondOutput();
  xrandr("--output DUMMY1 --off");
  ASSERT_NE(xrandrOutput("DUMMY1").line.find("primary"), std::string::npos);
  ASSERT_EQ(placeOf("DUMMY1"), "");
  display = createDriver();
  const std::vector<Size> listed = listedSizes(*display);
  EXPECT_EQ(listed, xrandrSizes("DUMMY0"));
  EXPECT_GT(listed.size(), 3u);

  KeyWindowRun run;
  run.start(*display, 800, 600);
  EXPECT_EQ(placeOf("DUMMY0"), "800x600+0+0");
  EXPECT_EQ(screenSize(), "800 x 600");
  EXPECT_EQ(windowGeometry(run.id), QRect(0, 0, 800, 600));
  EXPECT_EQ(run.backBufferSize(), Size(800, 600));
  run.end(*display);
  EXPECT_EQ(placeOf("DUMMY0"), "1920x1080+0+0");
  EXPECT_EQ(placeOf("DUMMY1"), "");
}

TEST_F(DummyOutputs, WithNoLitOutputTheDriverRefusesInOneSentence) {
  xrandr("--output DUMMY0 --off");
  try {
    display = createDriver();
    ADD_FAILURE() << "a driver was made with every output dark";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_NODIRECTDRAWHW);
    const std::string message = e.what();
    EXPECT_NE(message.find("no output"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST_F(DummyOutputs, InterlacedAndDoubleScanModesAreLeftOut) {
  newMode("1152x720i", "47.25 1152 1184 1280 1344 720 723 729 742 +hsync +vsync Interlace");
  newMode("320x240d", "12.59 320 328 376 400 240 245 246 262 -hsync -vsync DoubleScan");
  addMode("DUMMY0", "1152x720i");
  addMode("DUMMY0", "320x240d");
  display = createDriver();
  const std::vector<Size> listed = listedSizes(*display);
  EXPECT_EQ(listed, xrandrSizes("DUMMY0", {"Interlace", "DoubleScan"}));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), Size(1152, 720)), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), Size(320, 240)), 0);
  EXPECT_GT(listed.size(), 3u);
  EXPECT_THROW(display->SetDisplayMode(1152, 720, serverBitsPerPixel(), 0, 0), dd::DirectDrawError);
  EXPECT_EQ(placeOf("DUMMY0"), "1920x1080+0+0");
}

// The list is the output's when it is asked for, not when the driver was made: a mode added in between is
// listed and can be set, and one taken away is listed no more.
TEST_F(DummyOutputs, ModesAddedOrTakenAwayAfterTheDriverWasMadeAreListedAsTheyAreNow) {
  display = createDriver();
  newMode("1000x700", "56.00 1000 1048 1144 1288 700 703 713 727 -hsync +vsync");
  addMode("DUMMY0", "1000x700");
  const std::vector<Size> listed = listedSizes(*display);
  EXPECT_EQ(listed, xrandrSizes("DUMMY0"));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), Size(1000, 700)), 1);
  display->SetDisplayMode(1000, 700, serverBitsPerPixel(), 0, 0);
  EXPECT_EQ(placeOf("DUMMY0"), "1000x700+0+0");
  display->RestoreDisplayMode();
  EXPECT_EQ(placeOf("DUMMY0"), "1920x1080+0+0");

  xrandr("--delmode DUMMY0 1000x700");
  const std::vector<Size> after = listedSizes(*display);
  EXPECT_EQ(after, xrandrSizes("DUMMY0"));
  EXPECT_EQ(std::count(after.begin(), after.end(), Size(1000, 700)), 0);
}

// Each driver of one root object finds the output as it is when the driver is made: after a mode the
// earlier drivers never saw became the desktop's, and after another output became the primary one.
TEST_F(DummyOutputs, EachDriverOfARootFindsTheOutputAsItIsWhenMade) {
  const std::shared_ptr<dd::DirectX7> root = x11::makeDirectX7();
  root->DirectDrawCreate("").reset();

  // The desktop at 56 Hz: of the two 800x600 modes (ours at 56.25 Hz, the server's at 60.32), a run
  // takes that one.
  newMode("800x600_56", "36.00 800 824 896 1024 600 601 603 625 +hsync +vsync");
  addMode("DUMMY0", "800x600_56");
  xrandr("--output DUMMY0 --mode 800x600_56");
  ASSERT_EQ(currentRefresh("DUMMY0"), "56.25");
  display = root->DirectDrawCreate("");
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  EXPECT_EQ(currentRefresh("DUMMY0"), "56.25");
  display->RestoreDisplayMode();
  display.reset();
  xrandr("--output DUMMY0 --mode 1920x1080");

  lightSecondOutput();
  display = root->DirectDrawCreate("");
  EXPECT_EQ(listedSizes(*display), xrandrSizes("DUMMY1"));
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  EXPECT_EQ(placeOf("DUMMY1"), "800x600+1920+0");
  EXPECT_EQ(placeOf("DUMMY0"), "1920x1080+0+0");
  display->RestoreDisplayMode();
  EXPECT_EQ(placeOf("DUMMY1"), "1280x1024+1920+0");
}

// Of several modes of a size, a run sets the one at the desktop's refresh, else the fastest. The server
// lists 1024x768 at 75.03 Hz before 60.00 Hz, and its 800x600 at 60.32 Hz before our 85.06 Hz.
TEST_F(DummyOutputs, OfSeveralModesOfASizeTheDesktopsRefreshElseTheFastestIsSet) {
  newMode("800x600_85", "56.25 800 832 896 1048 600 601 604 631 +hsync +vsync");
  addMode("DUMMY0", "800x600_85");
  struct Case {
    const char* desktopMode;
    const char* desktopRefresh;
    int width, height;
    const char* refresh;
  };
  for (const Case& c : {Case{"1920x1080", "60.00", 1024, 768, "60.00"}, Case{"1920x1080", "60.00", 800, 600, "60.32"},
                        Case{"1024x768_75", "75.03", 800, 600, "85.06"},
                        Case{"1024x768_75", "75.03", 1024, 768, "75.03"}}) {
    SCOPED_TRACE(std::string(c.desktopMode) + " desktop, " + std::to_string(c.width) + "x" + std::to_string(c.height));
    xrandr(std::string("--output DUMMY0 --mode ") + c.desktopMode);
    ASSERT_EQ(currentRefresh("DUMMY0"), c.desktopRefresh);
    display = createDriver();
    display->SetDisplayMode(c.width, c.height, serverBitsPerPixel(), 0, 0);
    EXPECT_EQ(placeOf("DUMMY0"), std::to_string(c.width) + "x" + std::to_string(c.height) + "+0+0");
    EXPECT_EQ(currentRefresh("DUMMY0"), c.refresh);
    display->RestoreDisplayMode();
    EXPECT_EQ(currentRefresh("DUMMY0"), c.desktopRefresh);
    display.reset();
  }
}

// Another program changes the layout during a test mode: the restore brings the desktop's mode back on the
// test's output and keeps the rest of the layout as that program left it. Each case ends by the driver's
// own restore, by the same at the end of a test run whose frames have just read the screen (the change
// comes after the last frame, as a key can), and by the emergency restore (the watchdog's code).
TEST_F(DummyOutputs, ARestoreKeepsTheLayoutAnotherProgramChangedDuringTheTestMode) {
  struct Case {
    const char* name;
    const char* primary;  // the output the test switches
    const char* during;   // xrandr's arguments during the test mode
    const char* dummy0;   // placeOf afterwards ("" dark)
    const char* dummy1;
    const char* screen;
  };
  const Case cases[] = {
      // xrandr moves DUMMY1 to the origin and shrinks the screen; nothing may stay dark left of it.
      {"left output switched off, test on the right", "DUMMY1", "--output DUMMY0 --off", "", "1280x1024+0+0",
       "1280 x 1024"},
      // The other output's part of the screen goes with it.
      {"right output switched off, test on the left", "DUMMY0", "--output DUMMY1 --off", "1920x1080+0+0", "",
       "1920 x 1080"},
      // xrandr moved DUMMY1 to where the test's output was: it comes back beside DUMMY1, not over it.
      {"test output switched off, the other moved over its place", "DUMMY0", "--output DUMMY0 --off",
       "1920x1080+1280+0", "1280x1024+0+0", "3200 x 1080"},
      // Nothing changed: the same layout and screen as before.
      {"nothing changed", "DUMMY1", "--output DUMMY0 --pos 0x0", "1920x1080+0+0", "1280x1024+1920+0",
       "3200 x 1080"},
  };
  addMode("DUMMY1", "1280x1024");
  addMode("DUMMY1", "1024x768");
  enum class End { Restore, RunAfterFrames, Emergency };
  const std::pair<End, const char*> ends[] = {
      {End::Restore, "restore"}, {End::RunAfterFrames, "end of a run"}, {End::Emergency, "emergency restore"}};
  for (const auto& [end, endName] : ends) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + endName);
      xrandr(std::string("--output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1280x1024 --right-of "
                         "DUMMY0 --output ") +
             c.primary + " --primary");
      ASSERT_EQ(placeOf("DUMMY1"), "1280x1024+1920+0");
      ASSERT_EQ(screenSize(), "3200 x 1080");
      // Pixels and millimetres, "3200x1080 pixels (847x286 millimeters)".
      const std::string dimensions = firstMatch(run("xdpyinfo"), "dimensions: +([^\\n]*)");
      display = createDriver();
      // At the exclusive level, as the program sets modes: its window's connection tells the millimetres the
      // layout above gave the screen, which the toolkit's connection, older, does not know.
      KeyWindowRun testRun;
      testRun.start(*display, 1024, 768);
      if (end == End::RunAfterFrames) {
        for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(display->TestCooperativeLevel(), dd::DD_OK);
      }
      ASSERT_EQ(placeOf(c.primary), std::string("1024x768+") + (c.primary == std::string("DUMMY1") ? "1920" : "0") +
                                        "+0");
      xrandr(c.during);
      if (end == End::Emergency) {
        dd::restoreAllDisplayModes();
      } else if (end == End::RunAfterFrames) {
        testRun.end(*display);
      } else {
        display->RestoreDisplayMode();
      }
      EXPECT_EQ(placeOf("DUMMY0"), c.dummy0);
      EXPECT_EQ(placeOf("DUMMY1"), c.dummy1);
      EXPECT_EQ(screenSize(), c.screen);
      if (c.screen == std::string("3200 x 1080")) {
        EXPECT_EQ(firstMatch(run("xdpyinfo"), "dimensions: +([^\\n]*)"), dimensions);
      }
      display.reset();
    }
  }
}

// Xephyr's output turned a quarter: 1024x768 shows as 768x1024, and so do the list and the run.
class RotatedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<XrandrOutput> outputs = xrandrOutputs();
    ASSERT_FALSE(outputs.empty());
    output = outputs.front().name;
    xrandr("--output " + output + " --rotate left");
    ASSERT_EQ(screenSize(), "768 x 1024") << "run under with-xephyr.sh: the server cannot rotate its output";
  }
  void TearDown() override {
    display.reset();
    dd::restoreAllDisplayModes();
    run("xrandr --output " + output + " --rotate normal");
  }

  std::string output;
  std::shared_ptr<dd::DirectDraw7> display;
};

TEST_F(RotatedOutput, ListAndRunUseTheTurnedSize) {
  display = createDriver();
  const std::vector<Size> listed = listedSizes(*display);
  EXPECT_EQ(listed, xrandrSizes(output, {}, true));
  EXPECT_NE(std::count(listed.begin(), listed.end(), Size(768, 1024)), 0);
  EXPECT_NE(std::count(listed.begin(), listed.end(), Size(600, 800)), 0);

  KeyWindowRun run;
  run.start(*display, 600, 800);
  EXPECT_EQ(screenSize(), "600 x 800");
  EXPECT_EQ(placeOf(output), "600x800+0+0");
  EXPECT_NE(xrandrOutput(output).line.find(" left "), std::string::npos) << xrandrOutput(output).line;
  EXPECT_EQ(windowGeometry(run.id), QRect(0, 0, 600, 800));
  EXPECT_EQ(run.backBufferSize(), Size(600, 800));
  run.end(*display);
  EXPECT_EQ(screenSize(), "768 x 1024");
  EXPECT_EQ(placeOf(output), "768x1024+0+0");
}

}  // namespace
