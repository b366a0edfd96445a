// The report that --report prints and Copy puts on the clipboard, read from the filled main window.
#include "main_window/report_output.h"

#include <map>
#include <utility>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QListWidget>

#include "main_window/capability_report.h"
#include "main_window/frmMain.h"
#include "main_window/monitor_report.h"

namespace report {

// Turns the filled main window into its reports. The plain text is copied from the two list
// widgets alone; the JSON and the verbose text also create a driver from the form's root object
// and ask it for the output, the monitor and the current rates. Those rates are grouped by size
// and joined to the form's DisplayModes by width and height, so the window must have been filled
// before a report is made. The verbose text begins with the plain one, and the clipboard copy is
// exactly the plain one.
QString reportText(const frmMain& form) {
  QString text;
  for (int i = 0; i < form.cmbArray->count(); ++i) text += form.cmbArray->itemText(i) + '\n';
  text += '\n';
  for (int i = 0; i < form.lstHardware->count(); ++i) text += form.lstHardware->item(i)->text() + '\n';
  return text;
}

namespace {

using RatesBySize = std::map<std::pair<int32_t, int32_t>, std::vector<dd::ModeRate>>;

// Each size's refresh rates as the driver lists them now.
RatesBySize ratesBySize(dd::DirectDraw7& driver) {
  RatesBySize rates;
  dd::DDSURFACEDESC2 desc{};
  const std::shared_ptr<dd::DirectDrawEnumModes> modes = driver.GetDisplayModesEnum(0, desc);
  // The enumeration counts from 1, so the last item is GetCount() itself. `desc` is overwritten on
  // each turn.
  for (int32_t i = 1; i <= modes->GetCount(); ++i) {
    modes->GetItem(i, desc);
    // A size listed again, say 1024x768 at 16 and then at 32 bits, finds its entry in place: the
    // rates are asked for once, with the index of its first listing.
    const auto [entry, isNew] = rates.try_emplace({desc.lWidth, desc.lHeight});
    if (isNew) entry->second = modes->GetRates(i);
  }
  return rates;
}

}  // namespace

QJsonObject reportJson(frmMain& form, const QString& displayName) {
  const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
  const QString output = driver->GetOutputName();
  const dd::MonitorInfo monitor = driver->GetMonitor();
  const RatesBySize rates = ratesBySize(*driver);
  QJsonArray modes;
  // Entry 0 of the table stands for "nothing selected"; the list shows entries 1 to N.
  for (size_t k = 1; k < form.DisplayModes.size(); ++k) {
    const DisplayModeEntry& entry = form.DisplayModes[k];
    // The table was filled earlier and the rates are read now, so a size may be absent here; it
    // stays in the report with empty rate arrays.
    const auto found = rates.find({entry.Width, entry.Height});
    const std::vector<dd::ModeRate> sizeRates = found == rates.end() ? std::vector<dd::ModeRate>() : found->second;
    QJsonArray refreshRates;
    for (const dd::ModeRate& rate : sizeRates) refreshRates.append(twoDecimals(rate.refreshHz));
    modes.append(QJsonObject{{"width", entry.Width},
                             {"height", entry.Height},
                             {"bitsPerPixel", entry.Depth},
                             {"refreshRates", refreshRates},
                             {"rates", ratesJson(sizeRates)}});
  }
  const dd::DDCAPS& hardware = form.ReportHardware;
  const dd::DDCAPS& software = form.ReportSoftware;
  QJsonObject hardwareFlags;
  QJsonObject softwareFlags;
  for (const CapabilityLine& line : capabilityLines()) {
    // A line tied to neither record has no flag to report.
    if (line.record == Record::None) continue;
    // A reference, so that the insert below lands in the chosen object and not in a copy.
    QJsonObject& flags = line.record == Record::Hardware ? hardwareFlags : softwareFlags;
    flags.insert(line.key, isPresent(line, hardware, software));
  }
  return QJsonObject{
      {"display", displayName},
      {"output", output},
      {"connector", monitor.connector.empty() ? QJsonValue(QJsonValue::Null) : QString::fromStdString(monitor.connector)},
      {"modes", modes},
      {"videoMemoryTotalBytes", static_cast<qint64>(hardware.lVidMemTotal)},
      {"videoMemoryFreeBytes", static_cast<qint64>(hardware.lVidMemFree)},
      {"fourccCount", hardware.lNumFourCCCodes},
      {"hardware", hardwareFlags},
      {"software", softwareFlags},
      {"monitor", monitorJson(monitor)},
  };
}

QString reportVerboseText(frmMain& form) {
  const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
  const QString output = driver->GetOutputName();
  const dd::MonitorInfo monitor = driver->GetMonitor();
  const RatesBySize rates = ratesBySize(*driver);
  QString text = reportText(form);
  text += "\nMODES OF " + output + " (* shown now, + preferred, ! outside the monitor's limits)\n";
  for (size_t k = 1; k < form.DisplayModes.size(); ++k) {
    const DisplayModeEntry& entry = form.DisplayModes[k];
    // The list repeats a size at each colour depth; the table has it once.
    bool seen = false;
    // Looks back from entry 1 only, as entry 0 is no mode. With 640x480 at 16 bits as entry 1 and
    // at 32 bits as entry 2, k = 2 meets j = 1 and is skipped.
    for (size_t j = 1; j < k; ++j) {
      seen = seen || (form.DisplayModes[j].Width == entry.Width && form.DisplayModes[j].Height == entry.Height);
    }
    const auto found = rates.find({entry.Width, entry.Height});
    // Unlike the JSON, which keeps such a size with empty arrays, the table drops one the driver
    // no longer lists.
    if (seen || found == rates.end()) continue;
    text += rateLine(entry.Width, entry.Height, found->second) + '\n';
  }
  text += '\n';
  for (const QString& line : monitorLines(output, monitor)) text += line + '\n';
  return text;
}

}  // namespace report

void frmMain::CopyReport() { QGuiApplication::clipboard()->setText(report::reportText(*this)); }
