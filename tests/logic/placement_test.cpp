// Where a mode set and a restore put the CRTC and how large they make the screen, on readings made up as
// the test server cannot easily make them: another output lit beside the test's one, moved, switched off,
// a desktop mode deleted, a CRTC turned a quarter.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display_driver/dd_error.h"
#include "display_driver/x11/modes/placement.h"

namespace x11 {
// Failures name the sizes, not the bytes.
void PrintTo(const ScreenSize& s, std::ostream* os) {
  *os << s.width << "x" << s.height << " (" << s.mmWidth << "x" << s.mmHeight << " mm)";
}
}  // namespace x11

namespace {

using x11::CrtcChange;
using x11::CrtcConfig;
using x11::CrtcPlace;
using x11::Layout;
using x11::ScreenSize;

// Made-up ids: what counts is that they differ within a kind and are not 0, which is XCB_NONE.
constexpr xcb_randr_crtc_t kOurs = 1;
constexpr xcb_randr_crtc_t kOther = 2;
constexpr xcb_randr_output_t kOutput = 100;
constexpr xcb_randr_mode_t kDesktop = 10;  // 1920x1080
constexpr xcb_randr_mode_t kTwin = 11;     // 1920x1080, other timings
constexpr xcb_randr_mode_t kTest = 30;     // 1024x768
constexpr xcb_randr_mode_t kSmall = 40;    // 800x600

// One set of timings for all sizes, 148500000 / (2200 * 1125) = 60 Hz, which is why the expected
// texts read "at 60.0 Hz" for 800x600 and 1920x1080 alike.
xcb_randr_mode_info_t modeLine(xcb_randr_mode_t id, uint16_t width, uint16_t height) {
  xcb_randr_mode_info_t m{};
  m.id = id;
  m.width = width;
  m.height = height;
  m.dot_clock = 148500000;
  m.htotal = 2200;
  m.vtotal = 1125;
  return m;
}

// The desktop as saved: our CRTC at the origin, another lit right of it, on a screen of 3200x1080 whose
// millimetres no dots per millimetre of the test's sizes give back.
CrtcConfig desktop() {
  CrtcConfig d;
  d.crtc = kOurs;
  d.mode = kDesktop;
  d.outputs = {kOutput};
  d.screen.width = 3200;
  d.screen.height = 1080;
  d.screen.mmWidth = 847;
  d.screen.mmHeight = 286;
  // Size and text are kept beside the id because the id finds nothing once the mode is deleted:
  // the size is then what a twin is matched by, and the text is what the error can still name.
  d.modeWidth = 1920;
  d.modeHeight = 1080;
  d.modeText = "1920x1080 at 60.0 Hz";
  d.others = {CrtcPlace{kOther, {1920, 0, 1280, 1024}}};
  return d;
}

// The screen during the test mode: ours at 1024x768, the other one as it was.
Layout testModeShown() {
  Layout l;
  l.modes = {modeLine(kDesktop, 1920, 1080), modeLine(kTwin, 1920, 1080), modeLine(kTest, 1024, 768),
             modeLine(kSmall, 800, 600)};
  l.crtc = {kOurs, kTest, 0, 0, XCB_RANDR_ROTATION_ROTATE_0, {kOutput}};
  // Places in screen pixels. Rows below edit this list: pop_back switches the other output off,
  // and a list without kOurs stands for our CRTC having been switched off.
  l.lit = {CrtcPlace{kOurs, {0, 0, 1024, 768}}, CrtcPlace{kOther, {1920, 0, 1280, 1024}}};
  // The millimetres are 0, so the ones the tests expect must come from the saved screen or the
  // size passed in.
  l.screen = {3200, 1080, 0, 0};
  l.minWidth = 320;
  l.minHeight = 200;
  l.maxWidth = 8192;
  l.maxHeight = 8192;
  // kTwin has a mode line above but is not offered, so it cannot be chosen until a row adds it
  // here. With kDesktop removed, kTest is first and is the preferred mode.
  l.offer = {"DUMMY0", {kDesktop, kTest, kSmall}, 1};
  return l;
}

// A deleted mode leaves both the server's mode lines and the output's offer. An id in neither list
// is no error.
void removeMode(Layout& l, xcb_randr_mode_t id) {
  std::erase_if(l.offer.modes, [id](xcb_randr_mode_t m) { return m == id; });
  std::erase_if(l.modes, [id](const xcb_randr_mode_info_t& m) { return m.id == id; });
}

TEST(RestoreChange, PutsTheDesktopBackExactlyOrFitsItIntoTheLayoutAnotherProgramLeft) {
  struct Case {
    const char* what;
    // Gets the saved desktop as well as the layout, since the rotation and the Xwayland flag are
    // part of what was saved.
    std::function<void(CrtcConfig&, Layout&)> meanwhile;
    xcb_randr_mode_t mode;
    int16_t x, y;
    ScreenSize screen;
  };
  // New sizes get millimetres at the saved screen's scale, axis by axis, with the fraction
  // dropped: 1920 * 847 / 3200 = 508.2 gives 508, and 1080 * 847 / 3200 = 285.9 gives 285. The
  // screen reaches the far edges of the lit CRTCs: ours moved to y 1100 needs 1100 + 1080 = 2180
  // rows.
  const std::vector<Case> cases{
      {"nothing changed: the saved screen, millimetres included", [](CrtcConfig&, Layout&) {}, kDesktop, 0, 0,
       {3200, 1080, 847, 286}},
      {"the desktop's mode deleted: one of its size",
       [](CrtcConfig&, Layout& l) {
         removeMode(l, kDesktop);
         l.offer.modes.push_back(kTwin);
       },
       kTwin, 0, 0, {3200, 1080, 847, 286}},
      {"the desktop's mode deleted, none of its size: the preferred one, the screen around it",
       [](CrtcConfig&, Layout& l) { removeMode(l, kDesktop); }, kTest, 0, 0, {3200, 1024, 847, 271}},
      {"the other output switched off: the screen shrinks to ours",
       [](CrtcConfig&, Layout& l) { l.lit.pop_back(); }, kDesktop, 0, 0, {1920, 1080, 508, 286}},
      {"ours switched off and the other moved over its place: right of it",
       [](CrtcConfig&, Layout& l) { l.lit = {CrtcPlace{kOther, {0, 0, 1280, 1024}}}; }, kDesktop, 1280, 0,
       {3200, 1080, 847, 286}},
      {"ours moved below by another program: it stays there",
       [](CrtcConfig&, Layout& l) { l.lit.front().rect = {0, 1100, 1024, 768}; }, kDesktop, 0, 1100,
       {3200, 2180, 847, 577}},
      {"ours turned a quarter, the other switched off: the screen as it shows the mode",
       [](CrtcConfig& d, Layout& l) {
         // The quarter turn is in the saved setting, so the 1920x1080 mode covers 1080x1920 of the
         // screen.
         d.rotation = XCB_RANDR_ROTATION_ROTATE_90;
         l.lit.pop_back();
       },
       kDesktop, 0, 0, {1080, 1920, 285, 508}},
      {"Xwayland: the mode only, the screen as it is",
       [](CrtcConfig& d, Layout& l) {
         // With the other output off, a plain server's screen shrinks to 1920x1080, as in the row
         // above that switches it off; under Xwayland it stays as saved.
         d.xwayland = true;
         l.lit.pop_back();
       },
       kDesktop, 0, 0, {3200, 1080, 847, 286}},
  };
  for (const Case& c : cases) {
    CrtcConfig saved = desktop();
    Layout now = testModeShown();
    c.meanwhile(saved, now);
    // kTest is the mode we set. The layout still shows it, so a change is due; value() throws if
    // there is none.
    const CrtcChange change = x11::restoreChange(saved, kTest, now).value();
    EXPECT_EQ(change.crtc.mode, c.mode) << c.what;
    EXPECT_EQ(change.crtc.x, c.x) << c.what;
    EXPECT_EQ(change.crtc.y, c.y) << c.what;
    EXPECT_EQ(change.crtc.rotation, saved.rotation) << c.what;
    EXPECT_EQ(change.crtc.outputs, saved.outputs) << c.what;
    EXPECT_EQ(change.screen, c.screen) << c.what;
  }
}

// A mode on the CRTC that is neither ours nor the desktop's was another program's choice: the restore leaves
// it (and the screen) as that program made it. A mode that stands in for the deleted desktop's is named.
TEST(RestoreChange, LeavesAnotherProgramsModeAndNamesAStandIn) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> meanwhile;
    // False when restoreChange returns nullopt: nothing is to be set.
    bool changes;
    const char* standIn;
  };
  const std::vector<Case> cases{
      {"our test mode shown: the desktop's mode back", [](Layout&) {}, true, ""},
      {"the desktop's mode shown again by another program: put back exactly",
       [](Layout& l) { l.crtc.mode = kDesktop; }, true, ""},
      {"ours switched off by another program: lit again", [](Layout& l) { l.crtc.mode = XCB_NONE; }, true, ""},
      {"another program's mode shown: left", [](Layout& l) { l.crtc.mode = kSmall; }, false, ""},
      {"another program's mode shown and the desktop's deleted (a nested server resized): left",
       [](Layout& l) {
         removeMode(l, kDesktop);
         l.crtc.mode = kSmall;
       },
       false, ""},
      {"the desktop's mode deleted: the twin stands in and is named",
       [](Layout& l) {
         removeMode(l, kDesktop);
         l.offer.modes.push_back(kTwin);
       },
       true, "1920x1080 at 60.0 Hz"},
  };
  for (const Case& c : cases) {
    Layout now = testModeShown();
    c.meanwhile(now);
    const std::optional<CrtcChange> change = x11::restoreChange(desktop(), kTest, now);
    ASSERT_EQ(change.has_value(), c.changes) << c.what;
    if (change) {
      EXPECT_EQ(change->standIn, c.standIn) << c.what;
    }
  }
}

// A desktop in a user's mode of 1504x850 with the other monitor right beside it; the mode is deleted during
// the test, and the preferred 1920x1080 stands in. Nothing else moved, yet at the old place the larger mode
// would reach over the neighbour.
TEST(RestoreChange, ALargerStandInOverlapsNoMonitorItDidNotOverlapBefore) {
  constexpr xcb_randr_mode_t kUsers = 50;  // 1504x850
  struct Case {
    const char* what;
    CrtcPlace other;  // as saved, and still so
    int16_t x, y;
    ScreenSize screen;
  };
  const std::vector<Case> cases{
      {"the neighbour right of it: the stand-in goes right of the neighbour", {kOther, {1504, 0, 1024, 768}}, 2528, 0,
       {4448, 1080, 2224, 540}},
      {"the neighbour below it: right of everything, at the top", {kOther, {0, 850, 1024, 768}}, 1024, 0,
       {2944, 1618, 1472, 809}},
      {"the neighbour far enough away: the old place, the screen grown around it", {kOther, {2000, 0, 1024, 768}}, 0,
       0, {3024, 1080, 1512, 540}},
      {"the neighbour a mirror of it: the old place, over it as before", {kOther, {0, 0, 1504, 850}}, 0, 0,
       {1920, 1080, 960, 540}},
  };
  for (const Case& c : cases) {
    CrtcConfig saved = desktop();
    saved.mode = kUsers;
    saved.modeWidth = 1504;
    saved.modeHeight = 850;
    saved.modeText = "1504x850 at 59.9 Hz";
    saved.others = {c.other};
    // The saved screen just encloses both places: 1504 + 1024 = 2528 wide in the first row. The
    // sum of two 16-bit values is an int, hence the cast and the explicit type for max.
    const uint16_t savedWidth = std::max<uint16_t>(1504, static_cast<uint16_t>(c.other.rect.x + c.other.rect.width));
    const uint16_t savedHeight = std::max<uint16_t>(850, static_cast<uint16_t>(c.other.rect.y + c.other.rect.height));
    // Half a millimetre a pixel.
    saved.screen = {savedWidth, savedHeight, savedWidth / 2u, savedHeight / 2u};
    Layout now = testModeShown();
    removeMode(now, kUsers);
    now.lit = {CrtcPlace{kOurs, {0, 0, 1024, 768}}, c.other};
    now.screen = {saved.screen.width, saved.screen.height, 0, 0};
    const CrtcChange change = x11::restoreChange(saved, kTest, now).value();
    EXPECT_EQ(change.crtc.mode, kDesktop) << c.what;
    // The name is the substitute's, not the saved "1504x850 at 59.9 Hz".
    EXPECT_EQ(change.standIn, "1920x1080 at 60.0 Hz") << c.what;
    EXPECT_EQ(change.crtc.x, c.x) << c.what;
    EXPECT_EQ(change.crtc.y, c.y) << c.what;
    EXPECT_EQ(change.screen, c.screen) << c.what;
  }
}

TEST(RestoreChange, RefusesWhatTheServerCannotShow) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> meanwhile;
    const char* message;
  };
  const std::vector<Case> cases{
      {"no mode left on the output", [](Layout& l) { l.offer.modes.clear(); },
       "RandR: the desktop's mode 1920x1080 at 60.0 Hz of DUMMY0 is gone, and the output has no other"},
      {"the layout needs a larger screen than the server makes",
       [](Layout& l) {
         // With the other output at the origin and ours dark, the desktop goes right of it: 1280 +
         // 1920 = 3200 pixels, over the 3000 allowed here.
         l.lit = {CrtcPlace{kOther, {0, 0, 1280, 1024}}};
         l.maxWidth = 3000;
       },
       "RandR: the screen cannot be 3200x1080, at most 3000x8192"},
  };
  for (const Case& c : cases) {
    Layout now = testModeShown();
    c.meanwhile(now);
    try {
      x11::restoreChange(desktop(), kTest, now);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const dd::DirectDrawError& e) {
      EXPECT_EQ(e.code(), dd::DDERR_UNSUPPORTEDMODE) << c.what;
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(ModeSetChange, KeepsTheCrtcsPlaceAndSizesTheScreenToTheLitCrtcsAtTheDesktopsDotsPerMillimetre) {
  // The scale for the millimetres, here from a screen of the desktop mode alone: 3200 * 508 / 1920
  // = 846.7 gives 846, where the saved 3200 wide screen above has 847.
  const ScreenSize like{1920, 1080, 508, 286};
  struct Case {
    const char* what;
    std::function<void(Layout&)> before;
    xcb_randr_mode_t mode;
    ScreenSize screen;
  };
  const std::vector<Case> cases{
      {"one output: the screen is the mode", [](Layout& l) { l.lit.pop_back(); }, kSmall, {800, 600, 211, 158}},
      {"another output right of ours: the screen still reaches it", [](Layout&) {}, kSmall, {3200, 1024, 846, 271}},
      {"back to the desktop's size: its very millimetres", [](Layout& l) { l.lit.pop_back(); }, kDesktop,
       {1920, 1080, 508, 286}},
      {"a size below the server's least: the least",
       [](Layout& l) {
         l.lit.pop_back();
         // 800x600 is below this least in both directions, so both are raised, and the millimetres
         // follow the raised size: 1024 * 508 / 1920 = 270.9 gives 270.
         l.minWidth = 1024;
         l.minHeight = 768;
       },
       kSmall, {1024, 768, 270, 203}},
  };
  for (const Case& c : cases) {
    Layout now = testModeShown();
    c.before(now);
    const x11::PrimaryOutput output{kOutput, kOurs, "DUMMY0", 60, false};
    const CrtcChange change = x11::modeSetChange(now, c.mode, output, like);
    // Compares the whole setting, so a mode set that moved, turned or unplugged the CRTC fails
    // too.
    EXPECT_EQ(change.crtc, (x11::CrtcSetting{kOurs, c.mode, 0, 0, XCB_RANDR_ROTATION_ROTATE_0, {kOutput}})) << c.what;
    EXPECT_EQ(change.screen, c.screen) << c.what;
  }
}

TEST(ModeSetChange, ADarkCrtcGetsTheOutputXwaylandKeepsTheScreenADeletedModeIsAnError) {
  const ScreenSize like{3200, 1080, 847, 286};
  Layout dark = testModeShown();
  // No output on the CRTC, so the one to drive must come from the PrimaryOutput.
  dark.crtc.outputs.clear();
  const x11::PrimaryOutput output{kOutput, kOurs, "DUMMY0", 60, false};
  const CrtcChange lit = x11::modeSetChange(dark, kSmall, output, like);
  EXPECT_EQ(lit.crtc.outputs, std::vector<xcb_randr_output_t>{kOutput});
  EXPECT_EQ(lit.what, "800x600 at 60.0 Hz on DUMMY0");

  x11::PrimaryOutput xwayland = output;
  xwayland.xwayland = true;
  const CrtcChange emulated = x11::modeSetChange(testModeShown(), kSmall, xwayland, like);
  EXPECT_EQ(emulated.crtc.mode, kSmall);
  // On a plain server this layout would give 3200x1024, the other output's height; here the size
  // passed in comes back untouched.
  EXPECT_EQ(emulated.screen, like);

  Layout deleted = testModeShown();
  removeMode(deleted, kSmall);
  try {
    x11::modeSetChange(deleted, kSmall, output, like);
    ADD_FAILURE() << "no error";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_INVALIDMODE);
    EXPECT_STREQ(e.what(), "RandR: the chosen mode of DUMMY0 has been deleted");
  }
}

TEST(ChangedScreen, TurnsTheSizesBackWhileTheFirstCrtcIsSideways) {
  struct Case {
    uint16_t rotation;
    // What the event carries, not what is expected: the result must be 768x1024 at 260x347 mm for
    // each rotation.
    ScreenSize screen;
  };
  // As the server sends the screen 768x1024 (260x347 mm) with its first CRTC at each rotation.
  for (const Case& c : {Case{XCB_RANDR_ROTATION_ROTATE_0, {768, 1024, 260, 347}},
                        Case{XCB_RANDR_ROTATION_ROTATE_90, {1024, 768, 347, 260}},
                        Case{XCB_RANDR_ROTATION_ROTATE_180, {768, 1024, 260, 347}},
                        Case{XCB_RANDR_ROTATION_ROTATE_270, {1024, 768, 347, 260}}}) {
    xcb_randr_screen_change_notify_event_t event{};
    event.rotation = static_cast<uint8_t>(c.rotation);
    event.width = c.screen.width;
    event.height = c.screen.height;
    event.mwidth = static_cast<uint16_t>(c.screen.mmWidth);
    event.mheight = static_cast<uint16_t>(c.screen.mmHeight);
    EXPECT_EQ(x11::changedScreen(event), (ScreenSize{768, 1024, 260, 347})) << "rotation " << c.rotation;
  }
}

}  // namespace
