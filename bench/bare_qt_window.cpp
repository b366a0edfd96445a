// The start-up reference: a bare Qt 6 window of the main window's size with its kinds of controls (two
// frames, labels with short texts of their own, a button), its drop-down list and list where the main window
// has cmbArray and lstHardware (pixels at 96 dpi, where startup_probe looks), both filled with the lines of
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
#include <QStringList>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QFile reportFile(argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString());
  if (argc != 2 || !reportFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "usage: bare_qt_window REPORT_FILE (what valdoro --report printed)\n");
    return 2;
  }
  const QStringList lines = QString::fromUtf8(reportFile.readAll()).split('\n');
  const qsizetype blank = lines.indexOf(QString());
  QStringList reportLines = lines.mid(blank + 1);
  while (!reportLines.isEmpty() && reportLines.last().isEmpty()) reportLines.removeLast();

  QWidget window;
  window.setWindowTitle("Valdoro");
  window.setFixedSize(479, 357);
  auto* top = new QGroupBox("Modes", &window);
  top->setGeometry(0, 0, 477, 161);
  auto* note = new QLabel("A note on the modes.", top);
  note->setWordWrap(true);
  note->setGeometry(12, 16, 457, 57);
  auto* modes = new QComboBox(top);
  modes->setGeometry(12, 72, 461, 21);
  auto* details = new QLabel("The mode's details.", top);
  details->setGeometry(12, 96, 125, 57);
  auto* bottom = new QGroupBox("Report", &window);
  bottom->setGeometry(0, 164, 477, 161);
  auto* reportNote = new QLabel("A note on the report.", bottom);
  reportNote->setGeometry(12, 16, 457, 29);
  auto* report = new QListWidget(bottom);
  report->setGeometry(12, 44, 457, 108);
  auto* button = new QPushButton("Run", &window);
  button->setGeometry(0, 328, 477, 29);
  window.show();
  modes->addItems(lines.mid(0, blank));
  modes->setCurrentIndex(modes->count() - 1);
  report->addItems(reportLines);
  return QApplication::exec();
}
