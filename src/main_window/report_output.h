// The main window's contents as a report for standard output or the clipboard: plain text, or JSON.
#pragma once

#include <QJsonObject>
#include <QString>

class frmMain;

namespace report {

// One line per entry of cmbArray, an empty line, then every line of lstHardware; each line ends with "\n".
QString reportText(const frmMain& form);

// The same facts as JSON (display, output and its connector, modes with each size's refresh rates and
// what the output and the monitor say of each, memory, FourCC count, one boolean per capability line, the
// monitor's EDID).
// Asks a driver of the form's root object for the output's name.
QJsonObject reportJson(frmMain& form, const QString& displayName);

// reportText, then a table of each size's refresh rates as xrandr marks them (with the monitor's limits),
// then the MONITOR section.
QString reportVerboseText(frmMain& form);

}  // namespace report
