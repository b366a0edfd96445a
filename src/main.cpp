// Starts Valdoro: reads the command line, starts the toolkit on the X display (or says why it cannot),
// then creates and loads the main window, or prints the report the window would show.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QSocketNotifier>

#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/watchdog_process.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "main_window/report_output.h"

namespace {

int signalSocket[2] = {-1, -1};

// Runs in any thread at any point: errno is left as it was, and the send never waits, since a flood of
// signals fills the socket and a wait would stop that thread for good; one waiting byte wakes the loop.
void onTerminatingSignal(int number) {
  const int interrupted = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::send(signalSocket[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  errno = interrupted;
}

// INT, TERM and HUP end the program, but only after the display mode is back; the handler only
// wakes the event loop, which the test run keeps pumping, so the X calls run outside signal context.
// A signal ignored when the program started (nohup) stays ignored.
void restoreModeOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSocket) != 0) {
    std::fprintf(stderr, "valdoro: no socket for INT, TERM and HUP (socketpair: %s): they would end the program "
                 "without putting a test mode back\n", std::strerror(errno));
    return;
  }
  auto* notifier = new QSocketNotifier(signalSocket[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::recv(signalSocket[0], &byte, 1, 0);
    dd::restoreAllDisplayModes();
    std::fflush(nullptr);
    std::_Exit(128 + byte);
  });
  struct sigaction action {};
  action.sa_handler = onTerminatingSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

struct Options {
  bool report = false;
  bool json = false;
};

void print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// Reads the command line without touching the display; a set exit status means the program ends here
// (after --help, --version or a wrong option).
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
  QCoreApplication::setApplicationName("valdoro");
  QCoreApplication::setApplicationVersion(VALDORO_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Lists the primary display's modes and capabilities, and runs a full-screen test in a chosen mode.");
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption report("report", "Print the mode list and the capability report, then exit; no window.");
  const QCommandLineOption json("json", "With --report: print the report as one JSON object.");
  parser.addOption(report);
  parser.addOption(json);
  auto wrong = [](const QString& what) {
    print(stderr, "valdoro: " + what + " (see valdoro --help)\n");
    return 2;
  };
  // The arguments as the application object would decode them; that object is made only for the help,
  // whose usage line names the program from it, so that a start does not make two.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(arguments)) return wrong(parser.errorText());
  if (parser.isSet(help) || parser.isSet("help-all")) {
    const QCoreApplication forHelp(argc, argv);
    print(stdout, parser.helpText());
    return 0;
  }
  if (parser.isSet(version)) {
    print(stdout, "valdoro " VALDORO_VERSION "\n");
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return wrong("unexpected argument '" + parser.positionalArguments().constFirst() + "'");
  }
  if (parser.isSet(json) && !parser.isSet(report)) return wrong("--json goes with --report");
  options.report = parser.isSet(report);
  options.json = parser.isSet(json);
  return std::nullopt;
}

// The report's two streams are for scripts: the toolkit's notes about the platform (no RandR, no
// runtime folder) would add lines to them. Its critical and fatal messages still go through.
QtMessageHandler toolkitHandler = nullptr;

void keepToolkitNotesOffTheReport(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (toolkitHandler) {
    toolkitHandler(type, context, message);
  } else {
    print(stderr, qFormatLogMessage(type, context, message) + "\n");
  }
}

// What the toolkit says while it starts is held until it is known whether it reached the X display: its
// notes about a display that does not answer would only come before the one line the program says then.
struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};
std::mutex heldMessagesLock;  // the toolkit's reader thread starts with it, and may speak too
std::vector<HeldMessage> heldMessages;
QtMessageHandler handlerBeforeStart = nullptr;

void passHeldMessages() {
  qInstallMessageHandler(handlerBeforeStart);
  const std::lock_guard<std::mutex> held(heldMessagesLock);
  for (const HeldMessage& m : heldMessages) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
    qt_message_output(m.type, context, m.text);
  }
  heldMessages.clear();
}

void holdToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    const std::lock_guard<std::mutex> held(heldMessagesLock);
    heldMessages.push_back({type, context.file, context.function, context.category, context.line, message});
  }
  if (type == QtFatalMsg) passHeldMessages();  // the toolkit aborts after this one: everything is said first
}

// The window's own start-up steps on a window that is never shown: its native window exists for the
// driver's normal cooperative level, but nothing is mapped.
int printReport(bool json) {
  frmMain form(x11::makeDirectX7);
  QByteArray out;
  try {
    form.GetDisplayModes();
    form.GetDDCaps();
    out = json ? QJsonDocument(report::reportJson(form, qEnvironmentVariable("DISPLAY"))).toJson()
               : report::reportText(form).toLocal8Bit();
  } catch (const std::exception& error) {
    print(stderr, "valdoro: " + fatal::describe(error).replace('\n', ' ') + "\n");
    return 1;
  }
  std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  Options options;
  if (const std::optional<int> status = parseOptions(argc, argv, options)) return *status;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "valdoro: no X display: DISPLAY is not set\n");
    return 1;
  }
  // Modes come from RandR, so the program runs on X11 (through XWayland on a Wayland desktop). Where the
  // display does not answer, the toolkit starts on its screenless platform instead of aborting, and the
  // program ends with one line.
  qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
  if (options.report) toolkitHandler = qInstallMessageHandler(keepToolkitNotesOffTheReport);
  handlerBeforeStart = qInstallMessageHandler(holdToolkitMessage);
  x11::noteToolkitDisplay(argc, argv);
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    qInstallMessageHandler(handlerBeforeStart);
    std::fprintf(stderr, "valdoro: cannot open the X display \"%s\"\n", display);
    return 1;
  }
  passHeldMessages();
  // With every output switched off nothing could show the window, nor a message about it. Asked now, the
  // server answers while the main window is being built.
  const x11::Answer<std::string> whyNothingShows = x11::askWhyNothingShows();
  const auto nothingShows = [&whyNothingShows] {
    const std::string why = whyNothingShows();
    if (!why.empty()) std::fprintf(stderr, "valdoro: %s\n", why.c_str());
    return !why.empty();
  };
  if (options.report) return nothingShows() ? 1 : printReport(options.json);
  restoreModeOnSignals(app);
  frmMain form(x11::makeDirectX7);
  if (nothingShows()) return 1;
  fatal::guard([&form] { form.Form_Load(); });
  return QApplication::exec();
}
