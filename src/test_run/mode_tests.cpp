// The scripted test runs: the mode list read from the driver as the window reads it, then for each mode
// its entry selected and the button's run started, ended by a timer as closing the window ends it, or by a
// key; what the recorder noted becomes the mode's result.
#include "test_run/mode_tests.h"

#include <utility>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimer>

#include "display_driver/file_name.h"
#include "main_window/fatal_error.h"
#include "main_window/message_line.h"
#include "test_run/measured_driver.h"
#include "test_run/measurement.h"
#include "test_run/mode_request.h"

namespace measure {

namespace {

// The run of one mode under way: what its result is made of besides the recorder's notes.
struct ModeRun {
  const MatchedRequest* match = nullptr;
  bool timeUp = false;
  bool connectionLost = false;
  QString endFailure;  // the run's end failed to give something back
};

// The result of `run` from what the recorder noted. A run that ends on its own (the display's connection
// broken) ends before the timer, but not by a key.
ModeTestResult resultOf(const frmMain& form, const RunRecord& record, const ModeRun& run, bool emulated,
                        const dd::ShownMode& desktop) {
  const DisplayModeEntry& entry = form.DisplayModes[static_cast<size_t>(run.match->index)];
  ModeTestResult result;
  result.requested = run.match->request.text;
  result.width = entry.Width;
  result.height = entry.Height;
  result.bitsPerPixel = entry.Depth;
  result.emulated = emulated;
  result.error = run.endFailure;

  result.modeSetMs = record.modeSetMs;
  result.firstFrameMs = record.firstFrameMs;
  result.restoreMs = record.restoreMs;
  result.pacing = pacingOf(record.stamps);
  if (record.testMode) result.nominalHz = record.testMode->refreshHz;
  if (record.firstFrameMs) result.endedBy = run.timeUp ? EndedBy::Time : EndedBy::Key;
  if (run.connectionLost) {
    result.endedBy = EndedBy::ConnectionLost;
    result.error = "the connection to the X server was lost";
  }
  result.desktopBack = record.afterRestore && *record.afterRestore == desktop;
  if (!result.error.isEmpty()) return result;
  if (!record.firstFrameMs) {
    result.error = record.startFailure.isEmpty() ? "no frame was shown"
                                                 : message::oneLine(dd::fileNameFromBytes(record.startFailure.toUtf8()), 1000);
  } else if (!record.testMode || record.testMode->width != entry.Width || record.testMode->height != entry.Height) {
    result.error = "the output did not show " + QString::number(entry.Width) + "x" + QString::number(entry.Height);
  } else if (!result.desktopBack) {
    const dd::ShownMode shown = record.afterRestore.value_or(dd::ShownMode{});
    result.error = "the desktop's " + QString::number(desktop.width) + "x" + QString::number(desktop.height) +
                   " did not come back (the output shows " + QString::number(shown.width) + "x" +
                   QString::number(shown.height) + ")";
  }
  return result;
}

void runOne(frmMain& form, RunRecord& record, ModeRun& run, double seconds) {
  record = RunRecord{};
  form.cmbArray->setCurrentIndex(run.match->index - 1);
  form.TestRun.RefreshRate = run.match->request.refreshHz;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&form, &run] {
    run.timeUp = true;
    form.TestRun.EndRequested = true;
    form.TestRun.Running = false;
  });
  record.requested = std::chrono::steady_clock::now();
  timer.start(static_cast<int>(seconds * 1000));
  try {
    form.Init();
  } catch (const std::exception& error) {
    // The run's end failed to give something back (EndIt took every step first).
    run.endFailure = "the test run ended: " + message::oneLine(dd::fileNameFromBytes(error.what()), 1000);
  }
  run.connectionLost = form.TestRun.ConnectionLost;
  timer.stop();
  form.TestRun.RefreshRate = 0;
  // The key window goes now, not at the end of the program.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a --test under way prints when the toolkit ends the program on a lost connection; empty otherwise.
std::function<void()>& lastWords() {
  static std::function<void()> words;
  return words;
}

}  // namespace

void toolkitConnectionLost() {
  if (const std::function<void()> words = std::exchange(lastWords(), nullptr)) words();
}

int runModeTests(const ModeTestOptions& options, const frmMain::DirectXFactory& makeRealRoot,
                 const std::function<int(const QByteArray&)>& print) {
  QString why;
  const std::optional<ModeList> list = parseModeList(options.modes, why);
  if (!list) {
    message::say("--test: " + message::oneLine(why) + " (see valdoro --help)");
    return 2;
  }
  auto record = std::make_shared<RunRecord>();
  frmMain form([&makeRealRoot, record] { return makeMeasuredRoot(makeRealRoot(), record); });
  QString output;
  dd::ShownMode desktop;
  std::optional<std::vector<MatchedRequest>> matched;
  try {
    form.GetDisplayModes();
    const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
    output = driver->GetOutputName();
    desktop = driver->GetDisplayMode();
  } catch (const std::exception& error) {
    message::say(message::oneLine(fatal::describe(error), 1000));
    return 1;
  }
  QString missing;
  matched = matchModes(*list, form.DisplayModes, missing);
  if (!matched) {
    message::say("--test: the output " + message::oneLine(output) + " has no " + missing + " mode; its sizes are " +
                 sizesOf(form.DisplayModes));
    return 2;
  }
  // Xwayland names its outputs XWAYLAND0, …: there a mode change is emulated.
  const bool emulated = output.startsWith("XWAYLAND");
  std::vector<ModeTestResult> results;
  ModeRun run;
  // The toolkit may find the connection broken before the run does, and then ends the program at once:
  // the mode under way is reported as ended by it, after the ones before it.
  lastWords() = [&] {
    if (run.match != nullptr) {
      run.connectionLost = true;
      results.push_back(resultOf(form, *record, run, emulated, desktop));
      if (!options.json) print((resultLine(results.back()) + "\n").toUtf8());
    }
    if (options.json) print(QJsonDocument(testsJson(options.display, output, desktop, results)).toJson());
  };
  const auto noLastWords = qScopeGuard([] { lastWords() = nullptr; });
  bool allOk = true;
  for (const MatchedRequest& match : *matched) {
    run = ModeRun{};
    run.match = &match;
    runOne(form, *record, run, options.seconds);
    results.push_back(resultOf(form, *record, run, emulated, desktop));
    run.match = nullptr;
    allOk = allOk && results.back().ok();
    if (!options.json && print((resultLine(results.back()) + "\n").toUtf8()) != 0) return 1;
    // Without the X server no other mode can run.
    if (results.back().endedBy == EndedBy::ConnectionLost) break;
  }
  if (options.json &&
      print(QJsonDocument(testsJson(options.display, output, desktop, results)).toJson()) != 0) {
    return 1;
  }
  return allOk ? 0 : 1;
}

}  // namespace measure
