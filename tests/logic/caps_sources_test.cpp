// The capability probes' own logic on fixtures: sysfs counters in a folder tree, FourCC counting,
// and how findings become DirectDraw bits (a GPU cannot be had on the test server).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "display_driver/x11/caps/caps.h"
#include "display_driver/x11/caps/caps_gpu.h"
#include "display_driver/x11/caps/caps_xv.h"

namespace {

namespace fs = std::filesystem;

// A sysfs root in a fresh temporary folder, removed afterwards.
class Sysfs : public ::testing::Test {
 protected:
  // The random number in the name keeps test processes running at the same time out of each
  // other's trees.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("valdoro-sysfs-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Lays a counter where the probe is to look: for 226:128 that is dev/char/226:128/device/<name>
  // under root_. Writing the same name again replaces the earlier text.
  void write(x11::DeviceNumbers d, const char* name, const char* text) {
    const fs::path folder =
        root_ / "dev" / "char" / (std::to_string(d.major) + ":" + std::to_string(d.minor)) / "device";
    // An ofstream creates no folders and its failure would go unnoticed here, so the folder has to
    // exist first. The temporary stream closes at the end of its statement, so the text is on disk
    // before a test reads it.
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
  }

  fs::path root_;
};

constexpr x11::DeviceNumbers kRender{226, 128};

// 8589934592 - 1073741824 = 7516192768. These figures do not fit in 32 bits, so a narrower type on
// the way would show.
TEST_F(Sysfs, VideoMemoryIsTotalAndTotalMinusUsed) {
  write(kRender, "mem_info_vram_total", "8589934592\n");
  write(kRender, "mem_info_vram_used", "1073741824\n");
  const x11::VideoMemory m = x11::readVideoMemory(root_, kRender);
  EXPECT_EQ(m.total, 8589934592);
  EXPECT_EQ(m.free, 7516192768);
}

// Only 226:129 has a counter, so a probe that took whichever device it found would give 4096 here
// instead of 0.
TEST_F(Sysfs, VideoMemoryIsReadForTheDeviceAsked) {
  write({226, 129}, "mem_info_vram_total", "4096\n");
  const x11::VideoMemory m = x11::readVideoMemory(root_, kRender);
  EXPECT_EQ(m.total, 0);
  EXPECT_EQ(m.free, 0);
}

struct CounterCase {
  const char* total;  // nullptr: no such file
  const char* used;
  int64_t expectedTotal;
  int64_t expectedFree;
};

// A bad total makes both figures 0, while a bad used count costs only the free figure. Free is 0
// both for full memory and for an unknown amount.
TEST_F(Sysfs, MissingOrUnreadableCountersGiveZero) {
  const CounterCase cases[] = {
      {nullptr, nullptr, 0, 0},       // a GPU whose driver keeps no VRAM counter (most integrated ones)
      {nullptr, "100\n", 0, 0},
      {"4096\n", nullptr, 4096, 0},   // free is unknown
      {"4096\n", "5000\n", 4096, 0},  // used above total cannot be
      {"4096\n", "4096\n", 4096, 0},
      {"4096\n", "garbage\n", 4096, 0},
      {"garbage\n", "100\n", 0, 0},
      {"-4096\n", "0\n", 0, 0},
      {"", "0\n", 0, 0},
      {"4096 bytes\n", "0\n", 0, 0},
      {"99999999999999999999\n", "0\n", 0, 0},
      {"4096", "1024", 4096, 3072},   // without a line end
  };
  for (const CounterCase& c : cases) {
    // Without this a null entry would find the previous case's file: the third case would read
    // used as 100 and give 3996 free instead of 0.
    fs::remove_all(root_ / "dev");
    if (c.total != nullptr) write(kRender, "mem_info_vram_total", c.total);
    if (c.used != nullptr) write(kRender, "mem_info_vram_used", c.used);
    const x11::VideoMemory m = x11::readVideoMemory(root_, kRender);
    EXPECT_EQ(m.total, c.expectedTotal) << "total " << (c.total ? c.total : "(none)");
    EXPECT_EQ(m.free, c.expectedFree) << "total " << (c.total ? c.total : "(none)") << " used "
                                      << (c.used ? c.used : "(none)");
  }
}

TEST(FourCC, CountsEachIdOnce) {
  // The first letter is in the lowest byte: 0x59, 0x56, 0x31, 0x32 spell YV12.
  constexpr uint32_t YV12 = 0x32315659, YUY2 = 0x32595559, I420 = 0x30323449, UYVY = 0x59565955;
  EXPECT_EQ(x11::countDistinctFourCC({}), 0);
  EXPECT_EQ(x11::countDistinctFourCC({YV12}), 1);
  // Two adaptors (textured and overlay) that share most of their formats.
  EXPECT_EQ(x11::countDistinctFourCC({YUY2, YV12, I420, UYVY, YV12, YUY2, I420}), 4);
}

TEST(CapsBits, AGpuGives3DAndTheFiguresInsteadOfNoHardware) {
  x11::CapsFindings f;
  f.gpuDevice = true;
  f.vramTotal = 8589934592;
  f.vramFree = 6442450944;
  f.fourCCCount = 4;
  f.presentAsync = true;
  dd::DDCAPS hw, hel;
  x11::fillCaps(f, hw, hel);
  // Compared whole, so a DDCAPS_NOHARDWARE bit left set would fail here too.
  EXPECT_EQ(hw.lCaps, dd::DDCAPS_3D | dd::DDCAPS_BLTQUEUE);
  EXPECT_EQ(hw.lVidMemTotal, 8589934592);
  EXPECT_EQ(hw.lVidMemFree, 6442450944);
  EXPECT_EQ(hw.lNumFourCCCodes, 4);
  EXPECT_EQ(hel.lCaps, 0);
  EXPECT_EQ(hel.lFXCaps, 0);
  EXPECT_EQ(hel.lCaps2, dd::DDCAPS2_WIDESURFACES);
}

TEST(CapsBits, WideSurfacesNeedAWiderLimitThanTheCurrentWidth) {
  struct Case {
    uint32_t max, current;
    bool wide;
  };
  // The limit must be strictly greater: 1920 over 1920 is not wide, and neither is a limit of 0.
  for (const Case c : {Case{32767, 1920, true}, Case{1920, 1920, false}, Case{0, 1920, false}}) {
    x11::CapsFindings f;
    f.maxScreenWidth = c.max;
    f.currentWidth = c.current;
    dd::DDCAPS hw, hel;
    x11::fillCaps(f, hw, hel);
    EXPECT_EQ((hw.lCaps2 & dd::DDCAPS2_WIDESURFACES) != 0, c.wide) << c.max << " over " << c.current;
    // gpuDevice is not set in these findings, so the no-hardware bit is expected whatever the
    // widths are.
    EXPECT_EQ(hw.lCaps & dd::DDCAPS_NOHARDWARE, dd::DDCAPS_NOHARDWARE);
  }
}

}  // namespace
