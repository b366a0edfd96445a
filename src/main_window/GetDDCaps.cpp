// The capability report of the main window: asks the primary driver and appends the report to lstHardware.
#include <QListWidget>
#include <QLocale>

#include "main_window/capability_report.h"
#include "main_window/frmMain.h"

// Every driver call comes before the first line, so a failing call leaves the list as it was.
void frmMain::GetDDCaps() {
  std::shared_ptr<dd::DirectDraw7> driver = dx().DirectDrawCreate("");
  driver->SetCooperativeLevel(winId(), dd::DDSCL_NORMAL);
  dd::DDCAPS hw{};
  dd::DDCAPS hel{};
  driver->GetCaps(hw, hel);
  for (const QString& line : report::reportLines(hw, hel, QLocale::system())) {
    auto* item = new QListWidgetItem(line, lstHardware);
    // A screen reader says an empty line's name, where it would otherwise say nothing at all.
    if (line.trimmed().isEmpty()) item->setData(Qt::AccessibleTextRole, QStringLiteral("blank line"));
  }
  ReportHardware = hw;
  ReportSoftware = hel;
  driver.reset();
}
