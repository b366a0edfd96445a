// Starts Valdoro: reads the command line, starts the toolkit on the X display (or says why it cannot),
// then creates and loads the main window, prints the report the window would show, or runs and measures
// the test run in the modes --test names.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QSocketNotifier>

#include "display_driver/emergency_restore.h"
#include "display_driver/file_name.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/watchdog_process.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "main_window/message_line.h"
#include "main_window/program_folder.h"
#include "main_window/report_output.h"
#include "test_run/mode_tests.h"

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

// A closed 0, 1 or 2 would be the next file opened, the X connection's socket among them, and the report
// would then go into the X server; /dev/null takes each closed one's place.
void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

// Writes to stdout; a write that fails (a full disk) is said in one line, with status 1.
int printOut(const QByteArray& bytes) {
  if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == static_cast<size_t>(bytes.size()) &&
      std::fflush(stdout) == 0) {
    return 0;
  }
  message::say(QString("cannot write to standard output: ") + std::strerror(errno));
  return 1;
}

struct Options {
  bool report = false;
  bool json = false;
  bool verbose = false;
  QString test;  // the modes of --test; empty without it
  double seconds = 5;
  QString output;  // the RandR output of --output; empty for the primary one
};

// Reads the command line without touching the display; a set exit status means the program ends here
// (after --help, --version or a wrong option).
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
  QCoreApplication::setApplicationName("valdoro");
  QCoreApplication::setApplicationVersion(VALDORO_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Lists the primary display's modes and capabilities, and runs a full-screen test in a chosen mode;\n"
      "with --test, runs that test in each mode named, measures the refresh it delivers and prints one line a mode.");
  // The toolkit's own options (-platform, -display) are then each one unknown option, not eight letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption report("report", "Print the mode list and the capability report, then exit; no window.");
  const QCommandLineOption json("json", "With --report or --test: print the result as one JSON object.");
  const QCommandLineOption verbose("verbose",
                                   "With --report: add each size's refresh rates (* shown now, + preferred, ! outside "
                                   "the monitor's limits) and what the monitor's EDID says of it.");
  const QCommandLineOption test("test",
                                "Run the full-screen test in each mode, one after the other, and measure it; MODES is "
                                "WxH, WxH@HZ (the mode of that size nearest HZ), a comma-separated list of them, "
                                "or all. No window.",
                                "MODES");
  const QCommandLineOption seconds("seconds", "With --test: how long each mode runs (default 5); a key ends it sooner.",
                                   "S");
  const QCommandLineOption output("output", "Use the RandR output NAME instead of the primary one.", "NAME");
  parser.addOptions({report, json, verbose, test, seconds, output});
  auto wrong = [](const QString& what) {
    message::say(what + " (see valdoro --help)");
    return 2;
  };
  // The arguments as given, bytes that are not UTF-8 included, so that a message shows them as they are.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << dd::fileNameFromBytes(argv[i]);
  if (!parser.parse(arguments)) return wrong(message::oneLine(parser.errorText()));
  if (parser.isSet(help) || parser.isSet("help-all")) {
    // Made only here, for the usage line's program name, so that a start does not make two.
    const QCoreApplication forHelp(argc, argv);
    return printOut(parser.helpText().toUtf8());
  }
  if (parser.isSet(version)) return printOut("valdoro " VALDORO_VERSION "\n");
  if (!parser.positionalArguments().isEmpty()) {
    return wrong("unexpected argument '" + message::oneLine(parser.positionalArguments().constFirst()) + "'");
  }
  if (parser.isSet(json) && !parser.isSet(report) && !parser.isSet(test)) {
    return wrong("--json goes with --report or --test");
  }
  if (parser.isSet(report) && parser.isSet(test)) return wrong("--report and --test do not go together");
  if (parser.isSet(verbose) && !parser.isSet(report)) return wrong("--verbose goes with --report");
  if (parser.isSet(verbose) && parser.isSet(json)) return wrong("--verbose and --json do not go together");
  if (parser.isSet(seconds) && !parser.isSet(test)) return wrong("--seconds goes with --test");
  if (parser.isSet(seconds)) {
    bool number = false;
    options.seconds = parser.value(seconds).toDouble(&number);
    if (!number || !(options.seconds > 0 && options.seconds <= 86400)) {
      return wrong("--seconds takes a number of seconds above 0, not '" + message::oneLine(parser.value(seconds)) + "'");
    }
  }
  if (parser.isSet(test) && parser.value(test).isEmpty()) return wrong("--test takes a mode list");
  if (parser.isSet(output) && parser.value(output).isEmpty()) return wrong("--output takes an output's name");
  options.report = parser.isSet(report);
  options.json = parser.isSet(json);
  options.verbose = parser.isSet(verbose);
  options.test = parser.value(test);
  options.output = parser.value(output);
  return std::nullopt;
}

// The toolkit's notes about the platform (no RandR, no runtime folder) are not the user's business: they
// would add lines to the report's streams for scripts, and to the terminal under the window. Its critical
// and fatal messages still go through.
QtMessageHandler toolkitHandler = nullptr;
void passHeldStderr();

void keepToolkitNotesOff(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (type == QtFatalMsg) passHeldStderr();  // the toolkit aborts after this one
  if (toolkitHandler) {
    toolkitHandler(type, context, message);
  } else {
    const QByteArray line = (qFormatLogMessage(type, context, message) + "\n").toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  }
}

// While the toolkit connects, stderr is a memory file: libxcb writes a server's refusal straight to it
// ("Authorization required, but no authorization protocol specified" and an empty line), which then joins
// the program's one line about the display, or is passed on when the display answers.
int realStderr = STDERR_FILENO;
int heldStderr = -1;

void holdStderr() {
  heldStderr = ::memfd_create("valdoro-stderr", MFD_CLOEXEC);
  const int saved = heldStderr < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0 && ::dup2(heldStderr, STDERR_FILENO) >= 0) realStderr = saved;
}

// Gives stderr back; what was written to it meanwhile.
QByteArray releaseStderr() {
  QByteArray held;
  if (realStderr != STDERR_FILENO) {
    ::dup2(realStderr, STDERR_FILENO);
    ::close(realStderr);
    realStderr = STDERR_FILENO;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::pread(heldStderr, buffer, sizeof buffer, held.size())) > 0) held.append(buffer, got);
  }
  if (heldStderr >= 0) ::close(heldStderr);
  heldStderr = -1;
  return held;
}

void passHeldStderr() {
  const QByteArray held = releaseStderr();
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, held.constData(), static_cast<size_t>(held.size()));
}

// The toolkit's connection has no time limit of its own: a server that accepts and never answers, or an
// XAUTHORITY that never ends (/dev/zero, a FIFO), would hold the start for good. The alarm's line is made
// beforehand, as its handler may only write it and end.
constexpr unsigned kConnectSeconds = 10;
QByteArray noAnswerLine;

void onNoAnswer(int) {
  [[maybe_unused]] const ssize_t written = ::write(realStderr, noAnswerLine.constData(), static_cast<size_t>(noAnswerLine.size()));
  ::_exit(1);
}

// The window's own start-up steps on a window that is never shown: its native window exists for the
// driver's normal cooperative level, but nothing is mapped.
int printReport(const Options& options, const frmMain::DirectXFactory& makeRoot) {
  frmMain form(makeRoot);
  QByteArray out;
  try {
    form.GetDisplayModes();
    form.GetDDCaps();
    if (options.json) {
      out = QJsonDocument(report::reportJson(form, qEnvironmentVariable("DISPLAY"))).toJson();
    } else {
      out = (options.verbose ? report::reportVerboseText(form) : report::reportText(form)).toUtf8();
    }
  } catch (const std::exception& error) {
    message::say(message::oneLine(fatal::describe(error), 1000));
    return 1;
  }
  return printOut(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  openClosedStandardStreams();
  Options options;
  if (const std::optional<int> status = parseOptions(argc, argv, options)) return *status;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    message::say("no X display: DISPLAY is not set");
    return 1;
  }
  const QString displayName = "\"" + message::oneLine(dd::fileNameFromBytes(display)) + "\"";
  // Modes come from RandR, so the program runs on X11 (through XWayland on a Wayland desktop). Where the
  // display does not answer, the toolkit starts on its screenless platform instead of aborting, and the
  // program ends with one line.
  qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
  toolkitHandler = qInstallMessageHandler(keepToolkitNotesOff);
  noAnswerLine = ("valdoro: the X display " + displayName + " did not answer within " +
                  QString::number(kConnectSeconds) + " s (see DISPLAY and XAUTHORITY)\n").toUtf8();
  std::signal(SIGALRM, onNoAnswer);
  x11::noteToolkitDisplay(argc, argv);
  holdStderr();
  ::alarm(kConnectSeconds);
  QApplication app(argc, argv);
  ::alarm(0);
  if (QGuiApplication::platformName() != "xcb") {
    const QString why = message::oneLine(QString::fromUtf8(releaseStderr()).simplified());
    message::say("cannot open the X display " + displayName + (why.isEmpty() ? "" : ": " + why));
    return 1;
  }
  passHeldStderr();
  // The root object of every window and report: its drivers use --output's output, or the primary one.
  const std::string outputName = options.output.toStdString();
  const frmMain::DirectXFactory makeRoot = [outputName] { return x11::makeDirectX7(outputName); };
  // The test runs' root also knows the picture they show, to read it before each mode switch.
  const frmMain::DirectXFactory makeRunRoot = [outputName] {
    return x11::makeDirectX7(outputName, backdropFile(findProgramFolder()));
  };
  if (!options.output.isEmpty()) {
    // A wrong name is a usage error; any other failure is said by the window, report or test that follows.
    try {
      makeRoot()->DirectDrawCreate("");
    } catch (const dd::DirectDrawError& error) {
      if (error.code() == dd::DDERR_NOTFOUND) {
        message::say("--output: " + message::oneLine(dd::fileNameFromBytes(error.what()), 1000));
        return 2;
      }
    }
  }
  if (!options.report) {
    if (const std::string why = x11::whyWidgetsCannotDraw(); !why.empty()) {
      message::say(QString::fromStdString(why));
      return 1;
    }
  }
  // With every output switched off nothing could show the window, nor a message about it. Asked now, the
  // server answers while the main window is being built.
  const x11::Answer<std::string> whyNothingShows = x11::askWhyNothingShows();
  const auto nothingShows = [&whyNothingShows] {
    const std::string why = whyNothingShows();
    if (!why.empty()) message::say(message::oneLine(QString::fromStdString(why), 1000));
    return !why.empty();
  };
  if (options.report) return nothingShows() ? 1 : printReport(options, makeRoot);
  restoreModeOnSignals(app);
  if (!options.test.isEmpty()) {
    if (nothingShows()) return 1;
    return measure::runModeTests({options.test, options.seconds, options.json, qEnvironmentVariable("DISPLAY")},
                                 makeRunRoot, printOut);
  }
  frmMain form(makeRunRoot);
  if (nothingShows()) return 1;
  fatal::guard([&form] { form.Form_Load(); });
  return QApplication::exec();
}
