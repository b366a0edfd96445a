// The capability report: its line table, the Kb figures and the loop that turns two records into lines.
#include "main_window/capability_report.h"

#include <array>
#include <cstdlib>

namespace report {

namespace {

// Builds the capability report as text lines from a hardware and a software record. reportLines
// writes the general figures first, then walks this table, where each row names a record, a member
// and a bit, and isPresent decides which of the row's two texts is shown. Row order is display
// order, and the software heading is a row of its own, while the hardware heading is written by
// reportLines. A new capability therefore needs only a new row and a larger array size.
constexpr std::array<CapabilityLine, 15> kLines{{
    {Record::Hardware, Member::Caps2, dd::DDCAPS2_CANCALIBRATEGAMMA, "   Supports gamma correction",
     "   No support for gamma correction", "gammaCorrection"},
    {Record::Hardware, Member::Caps2, dd::DDCAPS2_CERTIFIED, "   The driver is certified",
     "   The driver is not certified", "certified"},
    {Record::Hardware, Member::Caps2, dd::DDCAPS2_WIDESURFACES, "   support for surfaces wider than the screen",
     "   No support for surfaces wider than the screen", "wideSurfaces"},
    {Record::Hardware, Member::FXCaps, dd::DDFXCAPS_BLTALPHA, "   Support for Alpha Blended Blit operations",
     "   No support for Alpha Blended Blit operations", "alphaBlendedBlit"},
    {Record::Hardware, Member::FXCaps, dd::DDFXCAPS_BLTROTATION, "   Support for rotation Blit operations",
     "   No support for rotation Blit operations", "rotationBlit"},
    {Record::Hardware, Member::Caps, dd::DDCAPS_3D, "   Support for 3D Acceleration",
     "   No support for 3D acceleration", "acceleration3d"},
    {Record::Hardware, Member::Caps, dd::DDCAPS_BLTQUEUE, "   Support for asynchronous blitting",
     "   No support for asynchronous blitting", "asynchronousBlit"},
    {Record::Hardware, Member::Caps, dd::DDCAPS_BLTSTRETCH, "   Support for stretching during Blit operations",
     "   No support for stretching during blit operations", "stretchingBlit"},
    {Record::Hardware, Member::Caps, dd::DDCAPS_NOHARDWARE, "   No hardware support",
     "   Hardware support is available", "noHardwareSupport"},
    {Record::None, Member::None, 0, "SOFTWARE CAPABILITIES", nullptr, nullptr},
    {Record::Software, Member::Caps2, dd::DDCAPS2_WIDESURFACES,
     "   The device supports surfaces wider than the screen",
     "   The device does not support surfaces wider than the screen", "wideSurfaces"},
    {Record::Software, Member::FXCaps, dd::DDFXCAPS_BLTALPHA, "   Software supports Alpha Blended Blit operations",
     "   No Software support for Alpha Blended Blit operations", "alphaBlendedBlit"},
    {Record::Software, Member::FXCaps, dd::DDFXCAPS_BLTROTATION, "   Software supports rotation Blit operations",
     "   No software support for rotation Blit operations", "rotationBlit"},
    {Record::Software, Member::Caps, dd::DDCAPS_3D, "   Software supports 3D Acceleration",
     "   No software support for 3D acceleration", "acceleration3d"},
    {Record::Software, Member::Caps, dd::DDCAPS_BLTQUEUE, "   Software supports asynchronous blitting",
     "   No software support for asynchronous blitting", "asynchronousBlit"},
}};

// Maps a row's member to the field that holds its bits; Member::None gives 0, in which no bit is
// set.
int32_t memberOf(const dd::DDCAPS& caps, Member member) {
  switch (member) {
    case Member::Caps: return caps.lCaps;
    case Member::Caps2: return caps.lCaps2;
    case Member::FXCaps: return caps.lFXCaps;
    case Member::None: break;
  }
  return 0;
}

// The byte count is printed plain, and only the Kb figure follows the locale: 1536 gives "1536
// bytes (1.5Kb)" where the decimal separator is a point.
QString memoryLine(const char* what, int64_t bytes, const QLocale& locale) {
  return QString("   ") + what + " " + QString::number(bytes) + " bytes (" + Kb(bytes, locale) + "Kb)";
}

}  // namespace

// The span refers to a constant table that lives as long as the program, so callers may keep it.
std::span<const CapabilityLine> capabilityLines() { return kLines; }

bool isPresent(const CapabilityLine& line, const dd::DDCAPS& hardware, const dd::DDCAPS& software) {
  // Headings must leave here: further down they would be taken for software rows and, with a bit
  // of 0, count as absent.
  if (line.record == Record::None) return true;
  const dd::DDCAPS& caps = line.record == Record::Hardware ? hardware : software;
  // Tells whether the bit is set, not whether the feature is good: a set DDCAPS_NOHARDWARE shows
  // "No hardware support" as its present text. Comparing with 0 also works for a bit in the sign
  // position.
  return (memberOf(caps, line.member) & line.bit) != 0;
}

QString Kb(int64_t bytes, const QLocale& locale) {
  // Whole tenths of a Kb, computed in integers so that the halfway cases are exact.
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  // Whole Kb and remainder are scaled apart, so multiplying by 10 cannot overflow; adding 512
  // rounds to the nearest tenth. For 1000 bytes, (10000 + 512) / 1024 is 10 tenths, shown as 1.0.
  const uint64_t tenths = magnitude / 1024 * 10 + (magnitude % 1024 * 10 + 512) / 1024;
  const uint64_t whole = tenths / 10;
  // The sign depends on the rounded value, so -20 bytes gives ".0" and not "-.0", while -52 gives
  // "-.1".
  QString text = bytes < 0 && tenths != 0 ? "-" : "";
  if (whole != 0) text += QString::number(whole);
  return text + locale.decimalPoint() + QString::number(tenths % 10);
}

// The general figures come from the hardware record alone; the software record is read only
// through the table's rows.
QStringList reportLines(const dd::DDCAPS& hardware, const dd::DDCAPS& software, const QLocale& locale) {
  QStringList lines{
      "GENERAL INFORMATION",
      memoryLine("total video memory", hardware.lVidMemTotal, locale),
      memoryLine("free video memory", hardware.lVidMemFree, locale),
      "   There are " + QString::number(hardware.lNumFourCCCodes) + " FourCC codes available",
      "",
      "HARDWARE CAPABILITIES",
  };
  for (const CapabilityLine& line : kLines) {
    // A heading has a null absent text, so it is added here without a choice between the two.
    if (line.record == Record::None) {
      lines << line.present;
      continue;
    }
    lines << (isPresent(line, hardware, software) ? line.present : line.absent);
  }
  return lines;
}

}  // namespace report
