// Reads or holds the X clipboard for the shell tests: "clipboard get" prints its text; "clipboard set TEXT"
// owns it with TEXT until another program takes it over (or 60 s pass).
#include <cstdio>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() == 2 && args[1] == "get") {
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
  }
  if (args.size() == 3 && args[1] == "set") {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(args[2]);
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard] {
      if (!clipboard->ownsClipboard()) QGuiApplication::quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, &QGuiApplication::quit);
    limit.start(60000);
    return QGuiApplication::exec();
  }
  std::fprintf(stderr, "usage: clipboard get | clipboard set TEXT\n");
  return 2;
}
