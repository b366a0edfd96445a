// The fatal path for errors that escape an event handler.
#include "main_window/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "main_window/message_line.h"

namespace fatal {

namespace {

struct Owner {
  QPointer<QWidget> window;
  std::function<void()> giveBack;
};

Owner& owner() {
  static Owner o;
  return o;
}

void showAndExit(const QString& text) {
  // The terminal, a log or a desktop session's journal keeps the reason even where no box can show.
  message::say(message::oneLine(text, 1000));
  // Over the main window, raised and focused: with or without a window manager it is the one window
  // to answer, and the keyboard is free by now.
  QWidget* parent = owner().window && owner().window->isVisible() ? owner().window.data() : nullptr;
  QMessageBox box(QMessageBox::Critical, "Valdoro", "Valdoro has to stop because of an error:\n\n" + text,
                  QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
  std::fflush(nullptr);
  // Unwinding the Qt event loops we may be nested in is not worth the risk here: end now.
  std::_Exit(1);
}

Handler& current() {
  static Handler handler = showAndExit;
  return handler;
}

}  // namespace

void setHandler(Handler handler) { current() = handler ? std::move(handler) : Handler(showAndExit); }

void setOwner(QWidget* window, std::function<void()> giveBack) {
  owner().window = window;
  owner().giveBack = std::move(giveBack);
}

void forgetOwner(const QWidget* window) {
  if (owner().window == window) setOwner(nullptr, nullptr);
}

QString describe(const std::exception& error) {
  if (const auto* dd = dynamic_cast<const dd::DirectDrawError*>(&error)) {
    return QString("%1 (error 0x%2)")
        .arg(QString::fromStdString(dd->what()))
        .arg(static_cast<uint32_t>(dd->code()), 8, 16, QChar('0'));
  }
  return QString::fromStdString(error.what());
}

void report(const std::exception& error) {
  // Nothing may hold the keyboard or cover the screen while the message shows.
  if (const std::function<void()> giveBack = owner().giveBack) {
    try {
      giveBack();
    } catch (...) {
      // The error being reported is the one that counts; what fails while giving back adds nothing.
    }
  }
  // Whatever failed, the screen goes back to the mode the user chose before the message shows.
  dd::restoreAllDisplayModes();
  current()(describe(error));
}

}  // namespace fatal
