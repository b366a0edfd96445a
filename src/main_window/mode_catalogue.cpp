// The display mode catalogue: the mode table, the drop-down list and the details label.
#include "main_window/mode_catalogue.h"

#include <QComboBox>
#include <QLabel>

#include "main_window/fit_font.h"
#include "main_window/frmMain.h"
#include "main_window/frmMain_texts.h"

namespace catalogue {

namespace {
const QChar CR(13);
}

QString entryText(const dd::DDSURFACEDESC2& desc) {
  return QString::number(desc.lWidth) + "x" + QString::number(desc.lHeight) + " " +
         QString::number(desc.ddpfPixelFormat.lRGBBitCount) + "bpp";
}

DisplayModeEntry entryOf(const dd::DDSURFACEDESC2& desc) {
  const int32_t bits = desc.ddpfPixelFormat.lRGBBitCount;
  if (bits < 0 || bits > 255) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPIXELFORMAT,
                              "GetDisplayModes: a colour depth of " + std::to_string(bits) +
                                  " bits per pixel does not fit the mode table (0 to 255)");
  }
  return DisplayModeEntry{desc.lWidth, desc.lHeight, static_cast<uint8_t>(bits)};
}

QString detailsText(int k, const DisplayModeEntry& entry) {
  return "Display Mode index = " + QString::number(k) + CR + "   Height = " + QString::number(entry.Height) + CR +
         "   Width = " + QString::number(entry.Width) + CR + "   Colour Depth = " + QString::number(entry.Depth) + CR;
}

QString asLabelText(const QString& text) {
  QString lines = text;
  lines.replace(CR, QChar('\n'));
  return lines;
}

}  // namespace catalogue

// Fills the mode table and the list from the driver, selecting each entry as it is added.
void frmMain::GetDisplayModes() {
  std::shared_ptr<dd::DirectDraw7> driver = dx().DirectDrawCreate("");
  driver->SetCooperativeLevel(winId(), dd::DDSCL_NORMAL);
  dd::DDSURFACEDESC2 desc{};
  std::shared_ptr<dd::DirectDrawEnumModes> modes = driver->GetDisplayModesEnum(0, desc);
  const int32_t count = modes->GetCount();
  DisplayModes.assign(static_cast<size_t>(std::max(count, 0)) + 1, DisplayModeEntry{});
  for (int32_t i = 1; i <= count; ++i) {
    modes->GetItem(i, desc);
    const QString text = catalogue::entryText(desc);
    cmbArray->addItem(text);
    cmbArray->setCurrentIndex(cmbArray->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    DisplayModes[static_cast<size_t>(i)] = catalogue::entryOf(desc);
  }
  modes.reset();
  driver.reset();
  if (count > texts::kModesOfTheWidestDetails) {
    const DisplayModeEntry widest{9999, 9999, 32};
    fitting::fitFont(lblinfo, catalogue::asLabelText(catalogue::detailsText(count, widest)).trimmed());
  }
  ShowModeDetails();
}

int frmMain::SelectedModeIndex() const { return cmbArray->currentIndex() + 1; }

// Before the table is built it holds nothing, not even entry 0: an all-zero entry stands in.
DisplayModeEntry frmMain::SelectedMode() const {
  const int k = SelectedModeIndex();
  return k >= 0 && static_cast<size_t>(k) < DisplayModes.size() ? DisplayModes[static_cast<size_t>(k)]
                                                                 : DisplayModeEntry{};
}

// Shows the selected mode's table entry (entry 0, all zero, when nothing is selected).
void frmMain::ShowModeDetails() {
  lblinfo->setText(catalogue::asLabelText(catalogue::detailsText(SelectedModeIndex(), SelectedMode())));
}
