// Starts Valdoro: checks that an X display can be reached, then creates and loads the main window.
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "display_driver/emergency_restore.h"
#include "display_driver/x11/connection.h"
#include "display_driver/x11/driver.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminatingSignal(int number) {
  const char byte = static_cast<char>(number);
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// INT, TERM and HUP end the program, but only after the display mode is back; the handler only
// wakes the event loop, which the test run keeps pumping, so the X calls run outside signal context.
void restoreModeOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte = 0;
    [[maybe_unused]] ssize_t got = ::read(signalPipe[0], &byte, 1);
    dd::restoreAllDisplayModes();
    std::fflush(nullptr);
    std::_Exit(128 + byte);
  });
  for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, onTerminatingSignal);
}

}  // namespace

int main(int argc, char** argv) {
  // Modes come from RandR, so the program runs on X11 (through XWayland on a Wayland desktop).
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::string why;
  if (!x11::canReachDisplay(why)) {
    std::fprintf(stderr, "valdoro: %s\n", why.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  restoreModeOnSignals(app);
  frmMain form(x11::makeDirectX7);
  fatal::guard([&form] { form.Form_Load(); });
  return QApplication::exec();
}
