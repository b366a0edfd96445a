// The start-up reference: a bare Qt 6 window with the main window's controls, sizes, fonts and texts (the
// texts, twips and font fitting from the main window's own headers), its lists filled with the lines of
// `valdoro --report` read from a file (the modes up to the first empty line, then the report), and no
// display driver behind them.
//   bare_qt_window REPORT_FILE
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "main_window/fit_font.h"
#include "main_window/frmMain_texts.h"
#include "main_window/twips.h"

// Reads and splits the report first, then builds the window with fixed geometry, fits the fonts,
// centres and shows it, and fills the lists only after show(). The child widgets belong to their
// parents and go with `window`, which is destroyed before `app`.
int main(int argc, char** argv) {
  // Must come before QApplication, whose constructor picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QFile reportFile(argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString());
  if (argc != 2 || !reportFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "usage: bare_qt_window REPORT_FILE (what valdoro --report printed)\n");
    return 2;
  }
  const QStringList lines = QString::fromUtf8(reportFile.readAll()).split('\n');
  // Lines "a", "b", "", "r", "" give blank = 2: the modes are a and b, the report is r once its
  // trailing empty line is removed. Without an empty line blank is -1, and both lists receive all
  // the lines.
  const qsizetype blank = lines.indexOf(QString());
  const QStringList modeLines = lines.mid(0, blank);
  QStringList reportLines = lines.mid(blank + 1);
  while (!reportLines.isEmpty() && reportLines.last().isEmpty()) reportLines.removeLast();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  // Positions are relative to the widget's parent, so what sits in a group box is placed from that
  // box's corner.
  const auto place = [dpi](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twips::toPixels(left, top, width, height, dpi));
  };

  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint);
  window.setWindowTitle("Valdoro");
  QFont dialogFont = window.font();
  dialogFont.setPointSizeF(8);
  window.setFont(dialogFont);
  // A twip is 1/1440 inch, so at 96 dpi 15 twips make a pixel and the window is 479 by 357.
  window.setFixedSize(twips::toPixels(7185, dpi), twips::toPixels(5355, dpi));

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
  fitting::fitFont(textA, texts::kModeListNote);
  fitting::fitFont(textB, texts::kCapabilitiesNote);
  // Fitted to the widest details text rather than the one shown now, since the label's text is
  // replaced further down.
  fitting::fitFont(info, texts::kWidestModeDetails);

  if (screen != nullptr) {
    // The available geometry leaves out panels and docks, so the window is centred in the space
    // that remains.
    QRect frame(QPoint(0, 0), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.show();
  // Each entry is selected as it is added, so the selection moves with every step and ends on the
  // last mode.
  for (const QString& mode : modeLines) {
    modes->addItem(mode);
    modes->setCurrentIndex(modes->count() - 1);
  }
  // The last entry's details, as the main window shows them: "640x350 32bpp".
  const QStringList size = modeLines.isEmpty() ? QStringList() : modeLines.last().section(' ', 0, 0).split('x');
  // The second word "32bpp" splits into "32" and an empty string, so depth[0] is the number alone.
  const QStringList depth = modeLines.isEmpty() ? QStringList() : modeLines.last().section(' ', 1, 1).split("bpp");
  if (size.size() == 2 && !depth.isEmpty()) {
    // The count of modes serves as the last entry's index, counting from 1. The size is written
    // width first, so size[1], the height, goes to %2 and size[0] to %3.
    info->setText(QString("Display Mode index = %1\n   Height = %2\n   Width = %3\n   Colour Depth = %4\n")
                      .arg(modeLines.size())
                      .arg(size[1], size[0], depth[0]));
  }
  for (const QString& line : reportLines) report->addItem(line);
  return QApplication::exec();
}
