// Draws the program's icon at each size given, for the desktop's icon theme: make_icons FOLDER SIZE...
// writes FOLDER/SIZE.png, each drawn at its own size rather than scaled from a smaller one.
#include <cstdio>

#include <QGuiApplication>

#include "main_window/icon.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: make_icons FOLDER SIZE...\n");
    return 2;
  }
  for (qsizetype i = 2; i < args.size(); ++i) {
    bool number = false;
    const int size = args[i].toInt(&number);
    const QString path = args[1] + "/" + args[i] + ".png";
    if (!number || size < 1 || !icon::draw(size).save(path, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
