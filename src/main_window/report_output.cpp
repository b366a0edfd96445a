// The report that --report prints and Copy puts on the clipboard, read from the filled main window.
#include "main_window/report_output.h"

#include <cmath>
#include <map>
#include <utility>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QListWidget>

#include "main_window/capability_report.h"
#include "main_window/frmMain.h"

namespace report {

QString reportText(const frmMain& form) {
  QString text;
  for (int i = 0; i < form.cmbArray->count(); ++i) text += form.cmbArray->itemText(i) + '\n';
  text += '\n';
  for (int i = 0; i < form.lstHardware->count(); ++i) text += form.lstHardware->item(i)->text() + '\n';
  return text;
}

namespace {

// Each size's refresh rates as the driver lists them now, in Hz with two decimals.
std::map<std::pair<int32_t, int32_t>, QJsonArray> refreshRatesBySize(dd::DirectDraw7& driver) {
  std::map<std::pair<int32_t, int32_t>, QJsonArray> rates;
  dd::DDSURFACEDESC2 desc{};
  const std::shared_ptr<dd::DirectDrawEnumModes> modes = driver.GetDisplayModesEnum(0, desc);
  for (int32_t i = 1; i <= modes->GetCount(); ++i) {
    modes->GetItem(i, desc);
    const auto [entry, isNew] = rates.try_emplace({desc.lWidth, desc.lHeight});
    if (!isNew) continue;
    for (const double hz : modes->GetRefreshRates(i)) entry->second.append(std::round(hz * 100) / 100);
  }
  return rates;
}

}  // namespace

QJsonObject reportJson(frmMain& form, const QString& displayName) {
  const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
  const QString output = driver->GetOutputName();
  const auto rates = refreshRatesBySize(*driver);
  QJsonArray modes;
  // Entry 0 of the table stands for "nothing selected"; the list shows entries 1 to N.
  for (size_t k = 1; k < form.DisplayModes.size(); ++k) {
    const DisplayModeEntry& entry = form.DisplayModes[k];
    const auto found = rates.find({entry.Width, entry.Height});
    modes.append(QJsonObject{{"width", entry.Width},
                             {"height", entry.Height},
                             {"bitsPerPixel", entry.Depth},
                             {"refreshRates", found == rates.end() ? QJsonArray() : found->second}});
  }
  const dd::DDCAPS& hardware = form.ReportHardware;
  const dd::DDCAPS& software = form.ReportSoftware;
  QJsonObject hardwareFlags;
  QJsonObject softwareFlags;
  for (const CapabilityLine& line : capabilityLines()) {
    if (line.record == Record::None) continue;
    QJsonObject& flags = line.record == Record::Hardware ? hardwareFlags : softwareFlags;
    flags.insert(line.key, isPresent(line, hardware, software));
  }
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

void frmMain::CopyReport() { QGuiApplication::clipboard()->setText(report::reportText(*this)); }
