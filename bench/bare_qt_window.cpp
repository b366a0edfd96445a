// The start-up reference: a bare Qt 6 window with the main window's controls, sizes, fonts and texts, its
// lists filled with fixed lines (the dummy server's modes and report) and no display driver behind them.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "main_window/frmMain_texts.h"

namespace {

// The 23 sizes the dummy server of the benchmarks offers.
const char* const kModes[] = {"1920x1080 32bpp", "1680x1050 32bpp", "1400x1050 32bpp", "1600x900 32bpp",
                              "1280x1024 32bpp", "1400x900 32bpp",  "1280x960 32bpp",  "1368x768 32bpp",
                              "1280x800 32bpp",  "1152x864 32bpp",  "1280x720 32bpp",  "1024x768 32bpp",
                              "1024x576 32bpp",  "960x540 32bpp",   "832x624 32bpp",   "864x486 32bpp",
                              "800x600 32bpp",   "720x405 32bpp",   "640x480 32bpp",   "720x400 32bpp",
                              "640x400 32bpp",   "640x360 32bpp",   "640x350 32bpp"};
const char* const kReport[] = {
    "GENERAL INFORMATION",
    "   total video memory 0 bytes (.0Kb)",
    "   free video memory 0 bytes (.0Kb)",
    "   There are 0 FourCC codes available",
    "",
    "HARDWARE CAPABILITIES",
    "   Supports gamma correction",
    "   The driver is not certified",
    "   support for surfaces wider than the screen",
    "   Support for Alpha Blended Blit operations",
    "   Support for rotation Blit operations",
    "   No support for 3D acceleration",
    "   No support for asynchronous blitting",
    "   Support for stretching during Blit operations",
    "   No hardware support",
    "",
    "SOFTWARE CAPABILITIES",
    "   The device supports surfaces wider than the screen",
    "   No Software support for Alpha Blended Blit operations",
    "   No software support for rotation Blit operations",
    "   No software support for 3D acceleration",
    "   No software support for asynchronous blitting",
};

// Shrinks a label's font in half points until the text fits, as the main window does.
void fitFont(QLabel* label, const QString& text) {
  QFont f = label->font();
  auto fits = [&](const QFont& font) {
    const QRect box = label->contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, box.width(), 100000), flags, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
  };
  while (!fits(f) && f.pointSizeF() > 6.0) f.setPointSizeF(f.pointSizeF() - 0.5);
  label->setFont(f);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  const auto px = [dpi](int twips) { return static_cast<int>(twips * dpi / 1440.0 + 0.5); };
  const auto place = [&](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
  };

  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint);
  window.setWindowTitle("Valdoro");
  QFont dialogFont = window.font();
  dialogFont.setPointSizeF(8);
  window.setFont(dialogFont);
  window.setFixedSize(px(7185), px(5355));

  auto* frame1 = new QGroupBox(texts::kFrame1, &window);
  place(frame1, 0, 0, 7155, 2415);
  auto* textA = new QLabel(texts::kModeListNote, frame1);
  textA->setAttribute(Qt::WA_TranslucentBackground);
  textA->setWordWrap(true);
  place(textA, 180, 240, 6855, 855);
  auto* modes = new QComboBox(frame1);
  place(modes, 180, 1080, 6915, 315);
  auto* info = new QLabel(texts::kModeDetails, frame1);
  info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(info, 180, 1440, 1875, 855);
  auto* frame2 = new QGroupBox(texts::kFrame2, &window);
  place(frame2, 0, 2460, 7155, 2415);
  auto* textB = new QLabel(texts::kCapabilitiesNote, frame2);
  textB->setAutoFillBackground(true);
  textB->setWordWrap(true);
  place(textB, 180, 240, 6855, 435);
  auto* report = new QListWidget(frame2);
  place(report, 180, 660, 6855, 1620);
  auto* run = new QPushButton(texts::kCommand1, &window);
  place(run, 0, 4920, 7155, 435);
  fitFont(textA, texts::kModeListNote);
  fitFont(textB, texts::kCapabilitiesNote);
  fitFont(info, "Display Mode index = 999\n   Colour Depth = 32\n\n\n");

  if (screen != nullptr) {
    QRect frame(QPoint(0, 0), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.show();
  for (const char* mode : kModes) {
    modes->addItem(mode);
    modes->setCurrentIndex(modes->count() - 1);
  }
  info->setText("Display Mode index = 23\n   Height = 350\n   Width = 640\n   Colour Depth = 32\n");
  for (const char* line : kReport) report->addItem(line);
  return QApplication::exec();
}
