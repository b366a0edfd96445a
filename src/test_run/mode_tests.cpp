// The scripted test runs: the mode list read from the driver as the window reads it, then for each mode
// its entry selected and the button's run started, ended by a timer as closing the window ends it, or by a
// key; what the recorder noted becomes the mode's result.
#include "test_run/mode_tests.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QTimer>

#include "display_driver/file_name.h"
#include "main_window/fatal_error.h"
#include "main_window/message_line.h"
#include "test_run/measured_driver.h"
#include "test_run/measurement.h"
#include "test_run/mode_request.h"
#include "test_run/monitor_note.h"

namespace measure {

namespace {

// A run that ends on its own (the display's connection broken) ends before the timer, but not by a key.
ModeTestResult runOne(frmMain& form, RunRecord& record, const MatchedRequest& match, double seconds, bool emulated,
                      const dd::ShownMode& desktop, const MonitorNote& note) {
  // The index counts from 1, as matchModes gives it.
  const DisplayModeEntry& entry = form.DisplayModes[static_cast<size_t>(match.index)];
  ModeTestResult result;
  result.requested = match.request.text;
  result.width = entry.Width;
  result.height = entry.Height;
  result.bitsPerPixel = entry.Depth;
  result.emulated = emulated;
  result.monitor = note.word;
  if (!note.warning.isEmpty()) message::say(note.warning);

  // Assigned in place: the measuring root was given this same object, so a new one would not
  // receive its notes. The reset keeps the previous mode's figures out of this result.
  record = RunRecord{};
  // The box has no row for the unused entry 0, so table entry 1 is row 0.
  form.cmbArray->setCurrentIndex(match.index - 1);
  form.TestRun.RefreshRate = match.request.refreshHz;
  bool timeUp = false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  // Fires only while Init handles events. timeUp is set here alone, which is how the end by time
  // is told from other ends below.
  QObject::connect(&timer, &QTimer::timeout, [&form, &timeUp] {
    timeUp = true;
    form.TestRun.EndRequested = true;
    form.TestRun.Running = false;
  });
  record.requested = std::chrono::steady_clock::now();
  // The time starts before Init, so setting the mode counts towards it: of 5 seconds, a first
  // frame after 0.2 leaves about 4.8 of frames. A fraction of a second is kept to the millisecond,
  // 2.5 being 2500.
  timer.start(static_cast<int>(seconds * 1000));
  try {
    form.Init();
  } catch (const std::exception& error) {
    // The run's end failed to give something back (EndIt took every step first).
    result.error = "the test run ended: " + message::oneLine(dd::fileNameFromBytes(error.what()), 1000);
  }
  timer.stop();
  // Back to the refresh of a plain button run, also after Init has thrown.
  form.TestRun.RefreshRate = 0;
  // The key window goes now, not at the end of the program.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  result.modeSetMs = record.modeSetMs;
  result.firstFrameMs = record.firstFrameMs;
  result.restoreMs = record.restoreMs;
  result.pacing = pacingOf(record.stamps);
  // The rate read back from the output, not the requested one, so the mismatch is judged against
  // what was really set.
  if (record.testMode) result.nominalHz = record.testMode->refreshHz;
  // Stays empty when no frame was shown, even if the time ran out.
  if (record.firstFrameMs) result.endedBy = timeUp ? EndedBy::Time : EndedBy::Key;
  // The whole mode is compared with the one read before the first run; with nothing recorded after
  // the restore, the desktop counts as not back.
  result.desktopBack = record.afterRestore && *record.afterRestore == desktop;
  // The figures are copied before this return, so a run that threw still reports what it measured.
  // From here on the first cause found is the one told: no frame, then the wrong size, then the
  // desktop.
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

}  // namespace

int runModeTests(const ModeTestOptions& options, const frmMain::DirectXFactory& makeRealRoot,
                 const std::function<int(const QByteArray&)>& print) {
  QString why;
  const std::optional<ModeList> list = parseModeList(options.modes, why);
  // A malformed list is refused before any window or driver exists.
  if (!list) {
    message::say("--test: " + message::oneLine(why) + " (see valdoro --help)");
    return 2;
  }
  auto record = std::make_shared<RunRecord>();
  // The factory may keep makeRealRoot by reference because the form is local to this call. The
  // record is shared, so it lives as long as whichever of the two holds it longest.
  frmMain form([&makeRealRoot, record] { return makeMeasuredRoot(makeRealRoot(), record); });
  QString output;
  dd::ShownMode desktop;
  bool emulated = false;
  std::optional<std::vector<MatchedRequest>> matched;
  try {
    // Fills form.DisplayModes, which the matching and every run index into, so it has to come
    // first.
    form.GetDisplayModes();
    const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
    output = driver->GetOutputName();
    // Read before any test mode is set: this is the desktop each run must give back.
    desktop = driver->GetDisplayMode();
    emulated = driver->IsModeEmulated();
  } catch (const std::exception& error) {
    message::say(message::oneLine(fatal::describe(error), 1000));
    return 1;
  }
  QString missing;
  // All requests are matched before the first run, so one unknown size ends the program with the
  // screen untouched.
  matched = matchModes(*list, form.DisplayModes, missing);
  if (!matched) {
    message::say("--test: the output " + message::oneLine(output) + " has no " + missing + " mode; its sizes are " +
                 sizesOf(form.DisplayModes));
    return 2;
  }
  std::vector<ModeTestResult> results;
  bool allOk = true;
  for (const MatchedRequest& match : *matched) {
    const DisplayModeEntry& entry = form.DisplayModes[static_cast<size_t>(match.index)];
    // Asked before runOne, which prints the warning ahead of the switch.
    const MonitorNote note = monitorNote(form.dx(), entry.Width, entry.Height, match.request.refreshHz);
    results.push_back(runOne(form, *record, match, options.seconds, emulated, desktop, note));
    // A failed mode does not stop the ones after it, only the final status. A refresh mismatch
    // leaves ok() true and so does not count here.
    allOk = allOk && results.back().ok();
    // Lines go out as each mode finishes, and a failed write ends the remaining runs. The JSON is
    // one document and has to wait for the last result.
    if (!options.json && print((resultLine(results.back()) + "\n").toUtf8()) != 0) return 1;
  }
  if (options.json &&
      print(QJsonDocument(testsJson(options.display, output, desktop, results)).toJson()) != 0) {
    return 1;
  }
  return allOk ? 0 : 1;
}

}  // namespace measure
