// The monitor as the report shows it: JSON for --report --json, plain lines for --report --verbose.
#pragma once

#include <vector>

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "display_driver/directdraw.h"

namespace report {

// Hz, kHz and MHz as the report gives them: two decimals.
double twoDecimals(double value);

// The "monitor" object; null when the output has no EDID.
QJsonValue monitorJson(const dd::MonitorInfo& info);

// One size's "rates": refreshHz, current, preferred, and the monitor's word (null when it says nothing).
QJsonArray ratesJson(const std::vector<dd::ModeRate>& rates);

// One line of the verbose table, as xrandr prints a size (three spaces, the name in 12 columns), then each rate with `*` when the
// output shows it, `+` when the output prefers it, and `!` when it is outside the monitor's limits.
QString rateLine(int32_t width, int32_t height, const std::vector<dd::ModeRate>& rates);

// The MONITOR section's lines: name, manufacturer, product and serial, made, size, preferred mode,
// range limits, extensions, problems.
QStringList monitorLines(const QString& output, const dd::MonitorInfo& info);

}  // namespace report
