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
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSocketNotifier>

#include "display_driver/display_hold.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/file_name.h"
#include "display_driver/stop_signals.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/watchdog_process.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "main_window/message_line.h"
#include "main_window/report_output.h"
#include "main_window/toolkit_start.h"
#include "mode_tests/mode_tests.h"

namespace {

int signalSocket[2] = {-1, -1};

// Runs in any thread at any point: errno is left as it was, and the send never waits, since a flood of
// signals fills the socket and a wait would stop that thread for good; one waiting byte wakes the loop.
void onTerminatingSignal(int number) {
  // A write that waits on a paused terminal or a full pipe would keep the loop from ever seeing the signal;
  // nothing of the display is held while one waits.
  if (dd::waitingOnOutput()) ::_exit(128 + number);
  const int interrupted = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::send(signalSocket[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  errno = interrupted;
}

// During --test the first INT, TERM or HUP stops the tests instead, which then print what they measured
// and end with 128 + n themselves; a second one, or one at any other time, ends the program at once.
bool stopTestsFirst(int number) { return measure::stopModeTests(number); }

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
    if (stopTestsFirst(byte)) return;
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
// would then go into the X server; /dev/null takes each closed one's place. A closed standard output is
// remembered: what was asked for could not be written there.
bool stdoutClosed = false;

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdoutClosed = true;
    ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

// The line of a standard output that was closed when the program started.
int sayStdoutClosed() {
  message::say("cannot write to standard output: it is closed");
  return 1;
}

// Writes to stdout; a write that fails (a full disk, a closed standard output) is said in one line, with
// status 1.
int printOut(const QByteArray& bytes) {
  if (stdoutClosed) return sayStdoutClosed();
  if (dd::writeOutput(STDOUT_FILENO, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) return 0;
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
  measure::Criteria criteria;  // --tolerance and --max-missed
  QString frames;  // --frames FILE
  QString plot;    // --plot FILE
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
  // Not addHelpOption: its --help-all promises the toolkit's options, and the toolkit takes none of ours.
  const QCommandLineOption help({"h", "help"}, "Print the options and exit.");
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption report("report", "Print the mode list and the capability report, then exit; no window.");
  const QCommandLineOption json("json", "With --report or --test: print the result as one JSON object.");
  const QCommandLineOption verbose("verbose",
                                   "With --report: add each size's refresh rates (* shown now, + preferred, ! outside "
                                   "the monitor's limits) and what the monitor's EDID says of it.");
  const QCommandLineOption test("test",
                                "Run the full-screen test in each mode, one after the other, and measure it; MODES is "
                                "WxH, WxH@HZ (the size's rate within 0.5 Hz of HZ), a comma-separated list of them, "
                                "or all (every size at each of its rates). No window.",
                                "MODES");
  const QCommandLineOption seconds("seconds", "With --test: how long each mode runs (default 5); a key ends it sooner.",
                                   "S");
  const QCommandLineOption output("output", "Use the RandR output NAME instead of the primary one.", "NAME");
  const QCommandLineOption tolerance("tolerance",
                                     "With --test: how far (percent) the measured refresh may be off the mode's "
                                     "before it is a mismatch (default 0.5).",
                                     "PCT");
  const QCommandLineOption maxMissed("max-missed", "With --test: how many vblanks a mode may miss (default 0).", "N");
  const QCommandLineOption frames("frames", "With --test: write a CSV row per frame to FILE.", "FILE");
  const QCommandLineOption plot("plot", "With --test: draw the frame intervals of each mode into the PNG FILE.",
                                "FILE");
  parser.addOptions({report, json, verbose, test, seconds, output, tolerance, maxMissed, frames, plot});
  auto wrong = [](const QString& what) {
    message::say(what + " (see valdoro --help)");
    return 2;
  };
  // The arguments as given, bytes that are not UTF-8 included, so that a message shows them as they are.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << dd::fileNameFromBytes(argv[i]);
  if (!parser.parse(arguments)) return wrong(message::oneLine(parser.errorText()));
  if (parser.isSet(help)) {
    // Made only here, for the usage line's program name, so that a start does not make two; like the
    // toolkit's, it gets the program's name and nothing of what follows.
    int nameOnly = 1;
    const QCoreApplication forHelp(nameOnly, argv);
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
  for (const QCommandLineOption* testOnly : {&seconds, &tolerance, &maxMissed, &frames, &plot}) {
    if (parser.isSet(*testOnly) && !parser.isSet(test)) {
      return wrong("--" + testOnly->names().constFirst() + " goes with --test");
    }
  }
  if (parser.isSet(tolerance)) {
    bool number = false;
    options.criteria.tolerancePct = parser.value(tolerance).toDouble(&number);
    if (!number || !(options.criteria.tolerancePct >= 0 && options.criteria.tolerancePct <= 100)) {
      return wrong("--tolerance takes a percentage from 0 to 100, not '" + message::oneLine(parser.value(tolerance)) +
                   "'");
    }
  }
  if (parser.isSet(maxMissed)) {
    bool number = false;
    options.criteria.maxMissed = parser.value(maxMissed).toLongLong(&number);
    if (!number || options.criteria.maxMissed < 0) {
      return wrong("--max-missed takes a count of 0 or more, not '" + message::oneLine(parser.value(maxMissed)) +
                   "'");
    }
  }
  for (const QCommandLineOption* file : {&frames, &plot}) {
    if (parser.isSet(*file) && parser.value(*file).isEmpty()) {
      return wrong("--" + file->names().constFirst() + " takes a file name");
    }
  }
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
  options.frames = parser.value(frames);
  options.plot = parser.value(plot);
  return std::nullopt;
}

// The toolkit's notes about the platform (no RandR, no runtime folder) are not the user's business: they
// would add lines to the report's streams for scripts, and to the terminal under the window. Its critical
// and fatal messages still go through (while it connects, into the held stderr of toolkit_start.h).
QtMessageHandler toolkitHandler = nullptr;

// The toolkit's warning as it ends the program (status 1) on a connection the X server has closed, and the
// line said instead, which names the display; made beforehand.
const QLatin1String kToolkitConnectionBroke("The X11 connection broke");
QString connectionLostLine;

void keepToolkitNotesOff(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (toolkit_start::endOnBrokenConnection(message)) return;
  if (type == QtWarningMsg && message.startsWith(kToolkitConnectionBroke) && !connectionLostLine.isEmpty()) {
    message::sayConnectionLost(connectionLostLine);
    measure::toolkitConnectionLost();
  }
  if (type == QtFatalMsg && toolkitHandler) {
    toolkitHandler(type, context, message);  // which ends the program
    return;
  }
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  // A critical note during a run waits, as every line of ours does, until the display is given back.
  const QByteArray line = (qFormatLogMessage(type, context, message) + "\n").toUtf8();
  dd::writeOutput(STDERR_FILENO, std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

// The window's own start-up steps on a window that is never shown: its native window exists for the
// driver's normal cooperative level, but nothing is mapped. Returns only when the report could not be made.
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
  toolkit_start::over();  // the server has answered everything; a slow reader of the report is not its fault
  // Once the report is out nothing is left to do: the toolkit's goodbye to the server (its windows, its
  // connection) would wait on a server that has stopped answering meanwhile, so the program ends here.
  const int status = printOut(out);
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  openClosedStandardStreams();
  Options options;
  if (const std::optional<int> status = parseOptions(argc, argv, options)) return *status;
  // Nothing could show the report or the measurements: no display is opened, no mode switched for them.
  if ((options.report || !options.test.isEmpty()) && stdoutClosed) return sayStdoutClosed();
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
  toolkit_start::begin(displayName);
  // Every option is the program's: the toolkit gets only the program's name, so that a value such as
  // "-platform" or "-display" is never taken for one of its own options. Its display is DISPLAY.
  static int toolkitArgc = 1;
  static char* toolkitArgv[] = {argv[0], nullptr};
  QApplication app(toolkitArgc, toolkitArgv);
  if (QGuiApplication::platformName() != "xcb") {
    toolkit_start::sayCannotOpen();
    return 1;
  }
  toolkit_start::connected();
  connectionLostLine = "the connection to the X display " + displayName + " was lost";
  // The root object of every window and report: its drivers use --output's output, or the primary one.
  const std::string outputName = options.output.toStdString();
  const frmMain::DirectXFactory makeRoot = [outputName] { return x11::makeDirectX7(outputName); };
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
  dd::stepAsideOnStops(&app);
  if (!options.test.isEmpty()) {
    if (nothingShows()) return 1;
    measure::ModeTestOptions tests;
    tests.modes = options.test;
    tests.seconds = options.seconds;
    tests.json = options.json;
    tests.display = qEnvironmentVariable("DISPLAY");
    tests.criteria = options.criteria;
    tests.framesFile = options.frames;
    tests.plotFile = options.plot;
    tests.progressFd = STDERR_FILENO;
    tests.beforeFirstRun = toolkit_start::over;
    return measure::runModeTests(tests, makeRoot, printOut);
  }
  frmMain form(makeRoot);
  if (nothingShows()) return 1;
  fatal::guard([&form] {
    // Over once the window is up, or before a message box says why it is not.
    const auto startOver = qScopeGuard(toolkit_start::over);
    form.Form_Load();
  });
  return QApplication::exec();
}
