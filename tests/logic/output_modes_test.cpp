// Which output the driver uses and which of its modes a user sees, on tables of outputs and mode lines:
// the connection state a lit output reports cannot be chosen on the test server, nor a rotation.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "display_driver/x11/modes/modes.h"

namespace {

using x11::ModeSize;
using x11::OutputMode;
using x11::OutputState;

constexpr uint8_t kConnected = XCB_RANDR_CONNECTION_CONNECTED;
constexpr uint8_t kDisconnected = XCB_RANDR_CONNECTION_DISCONNECTED;
constexpr uint8_t kUnknown = XCB_RANDR_CONNECTION_UNKNOWN;

// An OutputState here is an id, a connection state and a CRTC; XCB_NONE as the CRTC makes it dark.
// A lit primary wins even when reported disconnected, but a dark one has no say: with 10 lit but
// unknown, 11 the dark primary and 12 lit and connected, the answer is 12, at index 2.
TEST(ChooseOutput, PrimaryWhenLitWhateverItsConnectionElseFirstLitConnectedElseFirstLit) {
  struct Case {
    const char* what;
    std::vector<OutputState> outputs;
    xcb_randr_output_t primary;
    // An index into outputs, not an output id; nullopt when no output has a CRTC, even if one is
    // connected and primary.
    std::optional<size_t> chosen;
  };
  const std::vector<Case> cases{
      {"lit connected primary", {{10, kConnected, 1}, {11, kConnected, 2}}, 11, 1},
      {"lit primary reported disconnected", {{10, kConnected, 1}, {11, kDisconnected, 2}}, 11, 1},
      {"lit primary reported unknown", {{10, kConnected, 1}, {11, kUnknown, 2}}, 11, 1},
      {"dark primary: the lit one", {{10, kConnected, 1}, {11, kConnected, XCB_NONE}}, 11, 0},
      {"dark primary: connected before unknown", {{10, kUnknown, 1}, {11, kConnected, XCB_NONE}, {12, kConnected, 3}},
       11, 2},
      {"no primary: first lit connected", {{10, kConnected, XCB_NONE}, {11, kConnected, 2}, {12, kConnected, 3}},
       XCB_NONE, 1},
      {"no connected lit output: first lit", {{10, kDisconnected, XCB_NONE}, {11, kUnknown, 2}, {12, kUnknown, 3}},
       XCB_NONE, 1},
      {"primary not among the outputs", {{10, kConnected, 1}}, 99, 0},
      {"nothing lit", {{10, kConnected, XCB_NONE}, {11, kDisconnected, XCB_NONE}}, 10, std::nullopt},
      {"no outputs", {}, XCB_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x11::chooseOutput(c.outputs, c.primary), c.chosen) << c.what;
  }
}

xcb_randr_mode_info_t modeLine(xcb_randr_mode_t id, uint16_t width, uint16_t height, uint32_t dotClock, uint16_t htotal,
                               uint16_t vtotal, uint32_t flags = 0) {
  xcb_randr_mode_info_t m{};
  m.id = id;
  m.width = width;
  m.height = height;
  m.dot_clock = dotClock;
  m.htotal = htotal;
  m.vtotal = vtotal;
  m.mode_flags = flags;
  return m;
}

// Figures as xrandr --verbose prints them for the same mode lines.
TEST(RefreshRate, CountsDoubleScanAndInterlaceAsXrandrDoes) {
  struct Case {
    xcb_randr_mode_info_t mode;
    double hertz;
  };
  // The rate is the dot clock over htotal times vtotal: 148500000 / (2200 * 1125) = 60. Double
  // scan counts vtotal twice, 12590000 / (400 * 524) = 60.07, and interlace counts it half,
  // 47250000 / (1344 * 371) = 94.76. A clock or totals of 0 must give 0, not a division by zero.
  const std::vector<Case> cases{
      {modeLine(1, 1920, 1080, 148500000, 2200, 1125), 60.00},
      {modeLine(2, 1024, 768, 78750000, 1312, 800), 75.03},
      {modeLine(3, 320, 240, 12590000, 400, 262, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN), 60.07},
      {modeLine(4, 1152, 720, 47250000, 1344, 742, XCB_RANDR_MODE_FLAG_INTERLACE), 94.76},
      {modeLine(5, 1024, 768, 0, 1024, 768), 0},  // a server that gives no timings (Xephyr)
      {modeLine(6, 1024, 768, 65000000, 0, 0), 0},
  };
  // 0.005 is half a step of the two decimals in the table, so a result must agree with the figure
  // to its last digit.
  for (const Case& c : cases) EXPECT_NEAR(x11::refreshRate(c.mode), c.hertz, 0.005) << "mode " << c.mode.id;
}

TEST(UsableModes, LeaveOutInterlacedAndDoubleScanAndTurnSizesWithTheCrtc) {
  // Mode 4 carries a sync flag, so a filter that dropped a mode for having flags at all would fail
  // here; just the interlace and double-scan bits may rule one out.
  const std::vector<xcb_randr_mode_info_t> modes{
      modeLine(1, 1024, 768, 65000000, 1344, 806),
      modeLine(2, 1152, 720, 47250000, 1344, 742, XCB_RANDR_MODE_FLAG_INTERLACE),
      modeLine(3, 320, 240, 12590000, 400, 262, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN),
      modeLine(4, 800, 600, 40000000, 1056, 628, XCB_RANDR_MODE_FLAG_HSYNC_POSITIVE),
  };
  struct Case {
    uint16_t rotation;
    std::vector<ModeSize> sizes;
  };
  // Rotation is a bit mask: the last row adds a reflection to the quarter turn, and the sizes must
  // still swap, which a plain comparison with ROTATE_270 would miss. A half turn leaves width and
  // height as they are.
  const std::vector<Case> cases{
      {XCB_RANDR_ROTATION_ROTATE_0, {{1024, 768}, {800, 600}}},
      {XCB_RANDR_ROTATION_ROTATE_180, {{1024, 768}, {800, 600}}},
      {XCB_RANDR_ROTATION_ROTATE_90, {{768, 1024}, {600, 800}}},
      {XCB_RANDR_ROTATION_ROTATE_270 | XCB_RANDR_ROTATION_REFLECT_X, {{768, 1024}, {600, 800}}},
  };
  for (const Case& c : cases) {
    const std::vector<OutputMode> usable = x11::usableModes(modes, c.rotation);
    std::vector<ModeSize> sizes;
    std::vector<xcb_randr_mode_t> ids;
    for (const OutputMode& m : usable) {
      sizes.push_back(m.size);
      ids.push_back(m.id);
    }
    EXPECT_EQ(sizes, c.sizes) << "rotation " << c.rotation;
    EXPECT_EQ(ids, (std::vector<xcb_randr_mode_t>{1, 4})) << "rotation " << c.rotation;
  }
}

TEST(DistinctSizes, EachSizeOnceAtItsFirstPlace) {
  const std::vector<OutputMode> modes{{1, {1280, 1024}, 60}, {2, {1024, 768}, 75}, {3, {1024, 768}, 60},
                                      {4, {800, 600}, 60},   {5, {1280, 1024}, 75}};
  EXPECT_EQ(x11::distinctSizes(modes), (std::vector<ModeSize>{{1280, 1024}, {1024, 768}, {800, 600}}));
}

TEST(PickMode, TheDesktopsRefreshElseTheFastestOfTheSize) {
  const std::vector<OutputMode> modes{
      {1, {1024, 768}, 75.03}, {2, {1024, 768}, 60.00}, {3, {1024, 768}, 70.07},
      {4, {800, 600}, 60.32},  {5, {800, 600}, 85.06},  {6, {800, 600}, 85.06},
      {7, {640, 480}, 0},      {8, {640, 480}, 0},
  };
  struct Case {
    ModeSize size;
    double desktop;
    xcb_randr_mode_t picked;
  };
  // A rate near the desktop's counts as the same: 59.94 takes the 60.00 mode and 60.00 takes
  // 60.32. Where none is near, the fastest wins over the nearest: 50 Hz picks 75.03, not 60.00. A
  // desktop rate of 0 gives the fastest too, the first of equals, and a size not in the list gives
  // XCB_NONE.
  const std::vector<Case> cases{
      {{1024, 768}, 60.00, 2},  {{1024, 768}, 59.94, 2},  {{1024, 768}, 75.00, 1}, {{1024, 768}, 70.00, 3},
      {{1024, 768}, 50.00, 1},  {{1024, 768}, 0, 1},      {{800, 600}, 60.00, 4},  {{800, 600}, 75.03, 5},
      {{800, 600}, 85.0, 5},    {{640, 480}, 60.00, 7},   {{640, 480}, 0, 7},      {{1234, 567}, 60.00, XCB_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x11::pickMode(modes, c.size, c.desktop), c.picked)
        << c.size.width << "x" << c.size.height << " from a " << c.desktop << " Hz desktop";
  }
}

// --test's WxH@HZ: the mode of the size nearest HZ however far it is, the first of equals; and the
// rates --report --json lists for a size.
TEST(NearestMode, TheSizesModeNearestTheRefreshAskedFor) {
  const std::vector<OutputMode> modes{
      {1, {1024, 768}, 75.03}, {2, {1024, 768}, 60.00}, {3, {1024, 768}, 70.07},
      {4, {800, 600}, 85.06},  {5, {800, 600}, 85.06},  {6, {640, 480}, 59.94},
  };
  struct Case {
    ModeSize size;
    double refresh;
    xcb_randr_mode_t picked;
  };
  // For 66 Hz the distances are 9.03, 6.00 and 4.07, so the 70.07 mode wins. Unlike pickMode there
  // is no fallback to the fastest: 1 Hz gives 60.00, the slowest. The size must match exactly, or
  // the answer is XCB_NONE.
  const std::vector<Case> cases{
      {{1024, 768}, 75, 1}, {{1024, 768}, 60, 2},  {{1024, 768}, 66, 3},  {{1024, 768}, 200, 1},
      {{1024, 768}, 1, 2},  {{800, 600}, 85, 4},   {{640, 480}, 75, 6},   {{1234, 567}, 60, XCB_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x11::nearestMode(modes, c.size, c.refresh), c.picked)
        << c.size.width << "x" << c.size.height << "@" << c.refresh;
  }
  // Rates come in the order of the mode list, not sorted, and a size without modes gives an empty
  // list rather than an error.
  EXPECT_EQ(x11::refreshRatesOf(modes, {1024, 768}), (std::vector<double>{75.03, 60.00, 70.07}));
  EXPECT_TRUE(x11::refreshRatesOf(modes, {1234, 567}).empty());
}

}  // namespace
