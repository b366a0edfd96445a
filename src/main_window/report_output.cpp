// The report that --report prints and Copy puts on the clipboard, read from the filled main window.
#include "main_window/report_output.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QListWidget>

#include "main_window/capability_report.h"
#include "main_window/frmMain.h"

namespace report {

// Reads the widgets rather than the mode table, so list order and duplicates carry over; with both
// lists empty the result is a single "\n".
QString reportText(const frmMain& form) {
  QString text;
  for (int i = 0; i < form.cmbArray->count(); ++i) text += form.cmbArray->itemText(i) + '\n';
  text += '\n';
  for (int i = 0; i < form.lstHardware->count(); ++i) text += form.lstHardware->item(i)->text() + '\n';
  return text;
}

// The form is not const because dx() may have to create the root object first.
QJsonObject reportJson(frmMain& form, const QString& displayName) {
  // The driver is a temporary, released once its output name has been copied.
  const QString output = form.dx().DirectDrawCreate("")->GetOutputName();
  // A table of size 4 gives three modes, k = 1 to 3; a table not yet filled gives an empty array.
  QJsonArray modes;
  // Entry 0 of the table stands for "nothing selected"; the list shows entries 1 to N.
  for (size_t k = 1; k < form.DisplayModes.size(); ++k) {
    const DisplayModeEntry& entry = form.DisplayModes[k];
    modes.append(QJsonObject{{"width", entry.Width}, {"height", entry.Height}, {"bitsPerPixel", entry.Depth}});
  }
  const dd::DDCAPS& hardware = form.ReportHardware;
  const dd::DDCAPS& software = form.ReportSoftware;
  QJsonObject hardwareFlags;
  QJsonObject softwareFlags;
  for (const CapabilityLine& line : capabilityLines()) {
    // Lines tied to neither record get no boolean in the JSON, though reportText still prints
    // whatever the list shows.
    if (line.record == Record::None) continue;
    QJsonObject& flags = line.record == Record::Hardware ? hardwareFlags : softwareFlags;
    flags.insert(line.key, isPresent(line, hardware, software));
  }
  // QJsonObject keeps its keys sorted, so the order written here does not reach the output.
  return QJsonObject{
      {"display", displayName},
      {"output", output},
      {"modes", modes},
      {"videoMemoryTotalBytes", static_cast<qint64>(hardware.lVidMemTotal)},
      {"videoMemoryFreeBytes", static_cast<qint64>(hardware.lVidMemFree)},
      {"fourccCount", hardware.lNumFourCCCodes},
      {"hardware", hardwareFlags},
      {"software", softwareFlags},
  };
}

}  // namespace report

// Needs no driver call, since the text comes from the filled lists.
void frmMain::CopyReport() { QGuiApplication::clipboard()->setText(report::reportText(*this)); }
