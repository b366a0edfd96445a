// The fatal path for errors that escape an event handler.
#include "main_window/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include <QMessageBox>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"

namespace fatal {

namespace {

void showAndExit(const QString& message) {
  QMessageBox::critical(nullptr, "Valdoro", "Valdoro has to stop because of an error:\n\n" + message);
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

QString describe(const std::exception& error) {
  if (const auto* dd = dynamic_cast<const dd::DirectDrawError*>(&error)) {
    return QString("%1 (error 0x%2)")
        .arg(QString::fromStdString(dd->what()))
        .arg(static_cast<uint32_t>(dd->code()), 8, 16, QChar('0'));
  }
  return QString::fromStdString(error.what());
}

void report(const std::exception& error) {
  // Whatever failed, the screen goes back to the mode the user chose before the message shows.
  dd::restoreAllDisplayModes();
  current()(describe(error));
}

}  // namespace fatal
