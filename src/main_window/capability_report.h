// The capability report's lines, made from a driver's hardware and software records.
#pragma once

#include <cstdint>
#include <span>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "display_driver/directdraw.h"

namespace report {

enum class Record { None, Hardware, Software };
enum class Member { None, Caps, Caps2, FXCaps };

// One line of the report after the general information: a bit of a record, its two texts, and the
// name the line goes by in the JSON report (true when the present text is shown).
// A row of Record::None is a heading, always shown with its present text, and has no key.
struct CapabilityLine {
  Record record;
  Member member;
  int32_t bit;
  const char* present;
  const char* absent;
  const char* key;
};

// The capability lines in the order they are shown.
std::span<const CapabilityLine> capabilityLines();

// Whether the line shows its present text for these records (a heading always does).
bool isPresent(const CapabilityLine& line, const dd::DDCAPS& hardware, const dd::DDCAPS& software);

// bytes / 1024 as "#.0": no leading zero below 1, no grouping, one decimal, the locale's decimal separator.
// A value halfway between two tenths rounds away from zero (256 bytes gives .3, 768 gives .8).
QString Kb(int64_t bytes, const QLocale& locale);

// Every line of the report, in order: the general information, then one line per capability.
QStringList reportLines(const dd::DDCAPS& hardware, const dd::DDCAPS& software, const QLocale& locale);

}  // namespace report
