// The capability report's lines and Kb figures, from hand-made records.
#include <gtest/gtest.h>

#include <QLocale>

#include "main_window/capability_report.h"

namespace {

const QLocale kC = QLocale::c();

TEST(CapabilityReport, EveryBitClearGivesTheAbsentTexts) {
  const QStringList expected{
      "GENERAL INFORMATION",
      "   total video memory 0 bytes (.0Kb)",
      "   free video memory 0 bytes (.0Kb)",
      "   There are 0 FourCC codes available",
      "",
      "HARDWARE CAPABILITIES",
      "   No support for gamma correction",
      "   The driver is not certified",
      "   No support for surfaces wider than the screen",
      "   No support for Alpha Blended Blit operations",
      "   No support for rotation Blit operations",
      "   No support for 3D acceleration",
      "   No support for asynchronous blitting",
      "   No support for stretching during blit operations",
      "   Hardware support is available",
      "SOFTWARE CAPABILITIES",
      "   The device does not support surfaces wider than the screen",
      "   No Software support for Alpha Blended Blit operations",
      "   No software support for rotation Blit operations",
      "   No software support for 3D acceleration",
      "   No software support for asynchronous blitting",
  };
  EXPECT_EQ(report::reportLines(dd::DDCAPS{}, dd::DDCAPS{}, kC), expected);
}

TEST(CapabilityReport, EveryBitSetGivesThePresentTexts) {
  dd::DDCAPS all;
  all.lCaps = all.lCaps2 = all.lFXCaps = -1;
  all.lVidMemTotal = 8589934592;
  all.lVidMemFree = 512;
  all.lNumFourCCCodes = 7;
  const QStringList expected{
      "GENERAL INFORMATION",
      "   total video memory 8589934592 bytes (8388608.0Kb)",
      "   free video memory 512 bytes (.5Kb)",
      "   There are 7 FourCC codes available",
      "",
      "HARDWARE CAPABILITIES",
      "   Supports gamma correction",
      "   The driver is certified",
      "   support for surfaces wider than the screen",
      "   Support for Alpha Blended Blit operations",
      "   Support for rotation Blit operations",
      "   Support for 3D Acceleration",
      "   Support for asynchronous blitting",
      "   Support for stretching during Blit operations",
      "   No hardware support",
      "SOFTWARE CAPABILITIES",
      "   The device supports surfaces wider than the screen",
      "   Software supports Alpha Blended Blit operations",
      "   Software supports rotation Blit operations",
      "   Software supports 3D Acceleration",
      "   Software supports asynchronous blitting",
  };
  EXPECT_EQ(report::reportLines(all, all, kC), expected);
}

// Each line looks at its own record, member and bit only.
TEST(CapabilityReport, EachLineFollowsItsOwnBit) {
  const auto lines = report::capabilityLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const report::CapabilityLine& line = lines[i];
    if (line.record == report::Record::None) continue;
    dd::DDCAPS hw;
    dd::DDCAPS hel;
    dd::DDCAPS& caps = line.record == report::Record::Hardware ? hw : hel;
    int32_t& member = line.member == report::Member::Caps    ? caps.lCaps
                      : line.member == report::Member::Caps2 ? caps.lCaps2
                                                             : caps.lFXCaps;
    member = line.bit;
    const QStringList report = report::reportLines(hw, hel, kC);
    for (size_t j = 0; j < lines.size(); ++j) {
      const bool present = j == i || lines[j].record == report::Record::None;
      EXPECT_EQ(report[static_cast<qsizetype>(6 + j)], present ? lines[j].present : lines[j].absent)
          << "bit of line " << 7 + i << ", looking at line " << 7 + j;
    }
  }
}

struct KbCase {
  int64_t bytes;
  const char* text;
};

TEST(CapabilityReport, KbFormatsTenthsOfKilobytes) {
  const KbCase cases[] = {
      {0, ".0"},
      {51, ".0"},
      {52, ".1"},
      {512, ".5"},
      {1023, "1.0"},
      {1024, "1.0"},
      // Halfway between two tenths rounds away from zero.
      {256, ".3"},
      {768, ".8"},
      {1024 + 256, "1.3"},
      {1024 + 768, "1.8"},
      {255, ".2"},
      {257, ".3"},
      {10239, "10.0"},
      {2147483648, "2097152.0"},
      {8589934592, "8388608.0"},
      {-512, "-.5"},
      {-1536, "-1.5"},
  };
  for (const KbCase& c : cases) EXPECT_EQ(report::Kb(c.bytes, kC), c.text) << c.bytes << " bytes";
}

TEST(CapabilityReport, KbTakesTheLocalesDecimalSeparatorAndNoGrouping) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(report::Kb(512, german), ",5");
  EXPECT_EQ(report::Kb(8589934592, german), "8388608,0");
  dd::DDCAPS hw;
  hw.lVidMemTotal = 1536;
  EXPECT_EQ(report::reportLines(hw, {}, german)[1], "   total video memory 1536 bytes (1,5Kb)");
}

}  // namespace
