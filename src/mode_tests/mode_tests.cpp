// The scripted test runs: the mode list read from the driver as the window reads it, then for each mode
// its entry selected and the button's run started, ended by a timer as closing the window ends it, by a
// key, or by a signal; what the recorder noted becomes the mode's result.
#include "mode_tests/mode_tests.h"

#include <csignal>
#include <cstring>
#include <utility>

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>

#include "display_driver/file_name.h"
#include "main_window/fatal_error.h"
#include "main_window/message_line.h"
#include "mode_tests/frame_files.h"
#include "mode_tests/measured_driver.h"
#include "mode_tests/mode_request.h"
#include "mode_tests/monitor_note.h"
#include "mode_tests/progress.h"

namespace measure {

namespace {

// The tests under way, for stopModeTests: their window, and the signal that asked them to stop.
struct StopState {
  frmMain* form = nullptr;
  int signal = 0;
};
StopState* underWay = nullptr;

// Ends the run under way as its time would.
void endRun(frmMain& form) {
  form.TestRun.EndRequested = true;
  form.TestRun.Running = false;
}

QString sizeText(int32_t width, int32_t height) { return QString::number(width) + "x" + QString::number(height); }

// "INT", "TERM", "HUP".
QString signalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation != nullptr ? QString::fromLatin1(abbreviation) : QString::number(number);
}

// The rates of each table entry, from the driver's own list, whose items the table's entries are (entry 0
// unused, as in the table).
std::vector<std::vector<double>> ratesOfTable(dd::DirectDraw7& driver, size_t entries) {
  dd::DDSURFACEDESC2 desc;
  const std::shared_ptr<dd::DirectDrawEnumModes> modes = driver.GetDisplayModesEnum(0, desc);
  std::vector<std::vector<double>> rates(entries);
  for (int32_t i = 1; i <= modes->GetCount() && static_cast<size_t>(i) < entries; ++i) {
    rates[static_cast<size_t>(i)] = modes->GetRefreshRates(i);
  }
  return rates;
}

// What the recorder noted, and how the run ended, as the mode's result.
void takeRecord(ModeTestResult& result, const RunRecord& record, const DisplayModeEntry& entry,
                const dd::ShownMode& programStartDesktop, const QString& runFailure) {
  result.modeSetMs = record.modeSetMs;
  result.firstFrameMs = record.firstFrameMs;
  result.restoreMs = record.restoreMs;
  result.pacing = pacingOf(record.stamps);
  result.stamps = record.stamps;
  result.parked = record.parked;
  if (record.testMode) result.nominalHz = record.testMode->refreshHz;
  // The desktop its own mode set saved, not the one the program found at its start.
  const dd::ShownMode desktop = record.desktop.value_or(programStartDesktop);
  // The desktop's size is back: its own mode, or a stand-in of its size where that mode was deleted
  // meanwhile, which the restore names on stderr (the run ends as after a key).
  result.desktopBack = record.afterRestore && record.afterRestore->width == desktop.width &&
                       record.afterRestore->height == desktop.height;
  if (!result.error.isEmpty()) return;
  if (!record.firstFrameMs) {
    if (result.interrupted) return;
    // A failed call of the driver's, else the run's own reason (its picture could not be read).
    if (!record.startFailure.isEmpty()) {
      result.error = message::oneLine(dd::fileNameFromBytes(record.startFailure.toUtf8()), 1000);
    } else {
      result.error = runFailure.isEmpty() ? "no frame was shown" : runFailure;
    }
  } else if (!record.testMode || record.testMode->width != entry.Width || record.testMode->height != entry.Height) {
    result.error = "the output did not show " + sizeText(entry.Width, entry.Height);
  } else if (!result.desktopBack && !result.parked) {
    const dd::ShownMode shown = record.afterRestore.value_or(dd::ShownMode{});
    result.error = "the desktop's " + sizeText(desktop.width, desktop.height) + " did not come back (the output shows " +
                   sizeText(shown.width, shown.height) + ")";
  }
}

// The mode's own part of its result, before its run.
ModeTestResult startResult(const frmMain& form, const MatchedRequest& match, const ModeTestResult& common) {
  const DisplayModeEntry& entry = form.DisplayModes[static_cast<size_t>(match.index)];
  ModeTestResult result = common;
  result.requested = match.request.text;
  result.width = entry.Width;
  result.height = entry.Height;
  result.bitsPerPixel = entry.Depth;
  return result;
}

// A run the X server's end cut short: nothing after it can run.
void endedByLostConnection(ModeTestResult& result) {
  result.endedBy = EndedBy::ConnectionLost;
  result.error = "the connection to the X server was lost";
}

// One mode's run. A run that ends on its own (the display's connection broken) ends before the timer, but
// not by a key. `tick` runs each second of it.
ModeTestResult runOne(frmMain& form, RunRecord& record, const MatchedRequest& match, const ModeTestOptions& options,
                      const ModeTestResult& common, const dd::ShownMode& desktop, const std::function<void(double)>& tick) {
  const DisplayModeEntry& entry = form.DisplayModes[static_cast<size_t>(match.index)];
  ModeTestResult result = startResult(form, match, common);
  const MonitorNote note = monitorNote(form.dx(), entry.Width, entry.Height, match.request.refreshHz);
  result.monitor = note.word;
  if (!note.warning.isEmpty()) message::say(note.warning);

  record = RunRecord{};
  form.cmbArray->setCurrentIndex(match.index - 1);
  form.TestRun.RefreshRate = match.request.refreshHz;
  bool timeUp = false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&form, &timeUp] {
    timeUp = true;
    endRun(form);
  });
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&record, &tick] {
    tick(std::chrono::duration<double>(std::chrono::steady_clock::now() - record.requested).count());
  });
  record.requested = std::chrono::steady_clock::now();
  timer.start(static_cast<int>(options.seconds * 1000));
  clock.start(1000);
  try {
    form.Init();
  } catch (const std::exception& error) {
    // The run's end failed to give something back (EndIt took every step first).
    result.error = "the test run ended: " + message::oneLine(dd::fileNameFromBytes(error.what()), 1000);
  }
  timer.stop();
  clock.stop();
  form.TestRun.RefreshRate = 0;
  // The key window goes now, not at the end of the program.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  result.interrupted = underWay->signal != 0;
  if (record.firstFrameMs) {
    result.endedBy = result.interrupted ? EndedBy::Signal : timeUp ? EndedBy::Time : EndedBy::Key;
  }
  if (form.TestRun.ConnectionLost) endedByLostConnection(result);
  takeRecord(result, record, entry, desktop, form.TestRun.StartFailure);
  return result;
}

// What a --test under way prints when the toolkit ends the program on a lost connection; empty otherwise.
std::function<void()>& lastWords() {
  static std::function<void()> words;
  return words;
}

// Writes `bytes` to `path` whole or not at all; false, with one line on stderr, when it cannot.
bool writeFile(const QString& option, const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  message::say(option + ": cannot write " + message::oneLine(path) + ": " + message::oneLine(file.errorString()));
  return false;
}

bool writeFrameFiles(const ModeTestOptions& options, const std::vector<ModeTestResult>& results) {
  std::vector<ModeFrames> frames;
  for (const ModeTestResult& r : results) frames.push_back({&r, &r.stamps});
  bool written = true;
  if (!options.framesFile.isEmpty()) written = writeFile("--frames", options.framesFile, framesCsv(frames)) && written;
  if (!options.plotFile.isEmpty()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    framesPlot(frames).save(&buffer, "PNG");
    written = writeFile("--plot", options.plotFile, png) && written;
  }
  return written;
}

}  // namespace

void toolkitConnectionLost() {
  if (const std::function<void()> words = std::exchange(lastWords(), nullptr)) words();
}

bool stopModeTests(int number) {
  if (underWay == nullptr || underWay->signal != 0) return false;
  underWay->signal = number;
  if (underWay->form != nullptr) endRun(*underWay->form);
  return true;
}

int runModeTests(const ModeTestOptions& options, const frmMain::DirectXFactory& makeRealRoot,
                 const std::function<int(const QByteArray&)>& print) {
  QString why;
  const std::optional<ModeList> list = parseModeList(options.modes, why);
  if (!list) {
    message::say("--test: " + message::oneLine(why) + " (see valdoro --help)");
    return 2;
  }
  StopState stop;
  underWay = &stop;
  const auto done = qScopeGuard([] { underWay = nullptr; });
  auto record = std::make_shared<RunRecord>();
  frmMain form([&makeRealRoot, record] { return makeMeasuredRoot(makeRealRoot(), record); });
  QString output;
  dd::ShownMode desktop;
  ModeTestResult common;
  common.criteria = options.criteria;
  std::vector<std::vector<double>> rates;
  try {
    form.GetDisplayModes();
    const std::shared_ptr<dd::DirectDraw7> driver = form.dx().DirectDrawCreate("");
    output = driver->GetOutputName();
    desktop = driver->GetDisplayMode();
    common.emulated = driver->IsModeEmulated();
    common.clock = driver->GetPresentClock();
    rates = ratesOfTable(*driver, form.DisplayModes.size());
  } catch (const std::exception& error) {
    message::say(message::oneLine(fatal::describe(error), 1000));
    return 1;
  }
  const std::optional<std::vector<MatchedRequest>> matched = matchModes(*list, form.DisplayModes, rates, why);
  if (!matched) {
    message::say("--test: the output " + message::oneLine(output) + " has " + why);
    return 2;
  }
  ProgressLine progress(options.progressFd);
  const int count = static_cast<int>(matched->size());
  std::vector<ModeTestResult> results;
  bool allPassed = true;
  bool refused = false;
  if (options.beforeFirstRun) options.beforeFirstRun();
  // The toolkit may find the connection broken before the run does, and then ends the program at once:
  // the mode under way is reported as ended by it, after the ones before it.
  const MatchedRequest* runningMatch = nullptr;
  lastWords() = [&] {
    if (runningMatch != nullptr) {
      ModeTestResult lost = startResult(form, *runningMatch, common);
      endedByLostConnection(lost);
      takeRecord(lost, *record, form.DisplayModes[static_cast<size_t>(runningMatch->index)], desktop, {});
      results.push_back(lost);
      if (!options.json) print((resultLine(lost) + "\n").toUtf8());
    }
    if (options.json) print(QJsonDocument(testsJson(options.display, output, desktop, options.criteria, results, {})).toJson());
  };
  const auto noLastWords = qScopeGuard([] { lastWords() = nullptr; });
  for (int k = 0; k < count && stop.signal == 0; ++k) {
    const MatchedRequest& match = (*matched)[static_cast<size_t>(k)];
    const double after = options.seconds * (count - k - 1);
    const auto tick = [&](double elapsed) {
      progress.show(k + 1, count, match.request.text, after + std::max(0.0, options.seconds - elapsed));
    };
    tick(0);
    stop.form = &form;
    runningMatch = &match;
    results.push_back(runOne(form, *record, match, options, common, desktop, tick));
    runningMatch = nullptr;
    stop.form = nullptr;
    progress.clear();
    // Another run holds the display: its one line on stderr says so, nothing else is tried, and the modes
    // already done (if another run came between them and this one) are reported.
    if (record->startFailureCode == dd::DDERR_EXCLUSIVEMODEALREADYSET) {
      results.pop_back();
      refused = true;
      break;
    }
    const ModeTestResult& result = results.back();
    allPassed = allPassed && result.passed();
    if (!options.json && print((resultLine(result) + "\n").toUtf8()) != 0) return 1;
    // Without the X server no other mode can run.
    if (result.endedBy == EndedBy::ConnectionLost) break;
  }
  progress.clear();
  if (refused && results.empty()) return 1;
  const QString signal = stop.signal != 0 ? signalName(stop.signal) : QString();
  if (options.json &&
      print(QJsonDocument(testsJson(options.display, output, desktop, options.criteria, results, signal)).toJson()) != 0) {
    return 1;
  }
  const bool written = writeFrameFiles(options, results);
  if (stop.signal != 0) return 128 + stop.signal;
  return allPassed && written && !refused ? 0 : 1;
}

}  // namespace measure
