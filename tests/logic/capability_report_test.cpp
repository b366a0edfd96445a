// The capability report's lines and Kb figures, from hand-made records.
#include <gtest/gtest.h>

#include <QLocale>

#include "main_window/capability_report.h"

namespace {

// The C locale writes a point as decimal separator, and passing it explicitly keeps the expected
// texts independent of the machine's own locale.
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
  // The hardware record goes first and the software one second. The zero figures hold only if a
  // default-made DDCAPS starts with its members at zero.
  EXPECT_EQ(report::reportLines(dd::DDCAPS{}, dd::DDCAPS{}, kC), expected);
}

TEST(CapabilityReport, EveryBitSetGivesThePresentTexts) {
  dd::DDCAPS all;
  // In a signed 32-bit field -1 has every bit set, including bits that no line reports, so a line
  // must pick out its own bit and not compare the whole field.
  all.lCaps = all.lCaps2 = all.lFXCaps = -1;
  // This is 8 times 2^30, too large for 32 bits, so a figure cut short on its way to the text
  // would show here. Divided by 1024 it gives 8388608.0.
  all.lVidMemTotal = 8589934592;
  // 512 / 1024 is 0.5, which the report writes without the leading zero, as .5.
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
  // One record serves as both hardware and software here, so a line that reads the wrong one of
  // the two still passes. The test that sets each bit alone tells them apart.
  EXPECT_EQ(report::reportLines(all, all, kC), expected);
}

// The capability lines as the report must show them, written out here rather than read from the
// report's own table, so that a swapped bit, member, record or text in that table shows up.
enum class In { Hw, Hel };
enum class Field { Caps, Caps2, FXCaps };

struct ExpectedLine {
  int number;  // the report's line, counted from 1
  In record;
  Field field;
  // The whole field is set to this value in the test, so it must be the single bit that the line
  // depends on.
  int32_t bit;
  const char* present;
  const char* absent;
};

// Rows stand in the report's order, because expectedReport appends their texts as it walks the
// table. Number 16 is missing since that line is the software heading, which depends on no bit.
constexpr ExpectedLine kExpectedLines[] = {
    {7, In::Hw, Field::Caps2, 0x100000, "   Supports gamma correction", "   No support for gamma correction"},
    {8, In::Hw, Field::Caps2, 0x1, "   The driver is certified", "   The driver is not certified"},
    {9, In::Hw, Field::Caps2, 0x1000, "   support for surfaces wider than the screen",
     "   No support for surfaces wider than the screen"},
    {10, In::Hw, Field::FXCaps, 0x1, "   Support for Alpha Blended Blit operations",
     "   No support for Alpha Blended Blit operations"},
    {11, In::Hw, Field::FXCaps, 0x100, "   Support for rotation Blit operations",
     "   No support for rotation Blit operations"},
    {12, In::Hw, Field::Caps, 0x1, "   Support for 3D Acceleration", "   No support for 3D acceleration"},
    {13, In::Hw, Field::Caps, 0x80, "   Support for asynchronous blitting", "   No support for asynchronous blitting"},
    {14, In::Hw, Field::Caps, 0x200, "   Support for stretching during Blit operations",
     "   No support for stretching during blit operations"},
    // Set, this bit says there is no hardware: its "present" text is the negative one.
    {15, In::Hw, Field::Caps, 0x2000000, "   No hardware support", "   Hardware support is available"},
    {17, In::Hel, Field::Caps2, 0x1000, "   The device supports surfaces wider than the screen",
     "   The device does not support surfaces wider than the screen"},
    {18, In::Hel, Field::FXCaps, 0x1, "   Software supports Alpha Blended Blit operations",
     "   No Software support for Alpha Blended Blit operations"},
    {19, In::Hel, Field::FXCaps, 0x100, "   Software supports rotation Blit operations",
     "   No software support for rotation Blit operations"},
    {20, In::Hel, Field::Caps, 0x1, "   Software supports 3D Acceleration", "   No software support for 3D acceleration"},
    {21, In::Hel, Field::Caps, 0x80, "   Software supports asynchronous blitting",
     "   No software support for asynchronous blitting"},
};

// The whole report when only `set` (a row of kExpectedLines, or none) has its bit.
QStringList expectedReport(const ExpectedLine* set) {
  QStringList lines{"GENERAL INFORMATION",
                    "   total video memory 0 bytes (.0Kb)",
                    "   free video memory 0 bytes (.0Kb)",
                    "   There are 0 FourCC codes available",
                    "",
                    "HARDWARE CAPABILITIES"};
  for (const ExpectedLine& line : kExpectedLines) {
    if (line.number == 17) lines << "SOFTWARE CAPABILITIES";
    // Rows are told apart by address, not by content, so `set` must point into kExpectedLines
    // itself. A pointer to a copy would match no row and give the same result as nullptr: every
    // line with its absent text.
    lines << (&line == set ? line.present : line.absent);
  }
  return lines;
}

TEST(CapabilityReport, EachBitAloneTurnsOnlyItsOwnLineToItsPresentText) {
  // The row is taken by reference because its address is handed to expectedReport.
  for (const ExpectedLine& line : kExpectedLines) {
    // Both records are made anew for each row, so no bit from an earlier row is left over.
    dd::DDCAPS hw;
    dd::DDCAPS hel;
    // A reference, so that the bit set below lands in hw or hel and not in a copy.
    dd::DDCAPS& record = line.record == In::Hw ? hw : hel;
    int32_t& field = line.field == Field::Caps    ? record.lCaps
                     : line.field == Field::Caps2 ? record.lCaps2
                                                  : record.lFXCaps;
    field = line.bit;
    const QStringList report = report::reportLines(hw, hel, kC);
    const QStringList expected = expectedReport(&line);
    // This has to stop the test on a mismatch, since the loop below indexes the report up to the
    // expected size and would run past the end of a shorter one.
    ASSERT_EQ(report.size(), expected.size()) << "bit of line " << line.number;
    // Comparing line by line lets a failure name both the bit that was set and the line that came
    // out wrong, for instance when two rows have their bits swapped.
    for (qsizetype i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(report[i], expected[i]) << "bit of line " << line.number << " alone, line " << i + 1;
    }
  }
}

struct KbCase {
  int64_t bytes;
  const char* text;
};

TEST(CapabilityReport, KbFormatsTenthsOfKilobytes) {
  // The cases sit on both sides of a rounding step: 51 / 1024 is 0.0498 and gives .0, while 52 /
  // 1024 is 0.0508 and gives .1. Rounding can also carry into the whole part, as 1023 gives 1.0
  // and 10239 gives 10.0. A negative value keeps its sign before the bare separator.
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
  // German writes a comma before the decimals and groups thousands with points, so a grouped
  // figure would come out as 8.388.608,0.
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(report::Kb(512, german), ",5");
  EXPECT_EQ(report::Kb(8589934592, german), "8388608,0");
  dd::DDCAPS hw;
  hw.lVidMemTotal = 1536;
  // Index 1 is the total memory line, and the empty braces stand for a default software record.
  // 1536 / 1024 is 1.5, so the comma must reach the full report line too.
  EXPECT_EQ(report::reportLines(hw, {}, german)[1], "   total video memory 1536 bytes (1,5Kb)");
}

}  // namespace
