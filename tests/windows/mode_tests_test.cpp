// valdoro --test on the offscreen platform with the scripted driver: each mode's run makes the button's
// calls in the button's order and ends at a key or at its time, a failing mode fails alone, and a mode
// list that does not fit the output runs nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include "main_window/frmMain.h"
#include "support/scripted_driver.h"
#include "test_run/frmDummy.h"
#include "mode_tests/mode_tests.h"

#include <csignal>

namespace {

using Calls = std::vector<std::string>;

// The shown key window of a run under way, or null.
QWidget* keyWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<frmDummy*>(w) != nullptr && w->isVisible()) return w;
  }
  return nullptr;
}

class ModeTests : public ::testing::Test {
 protected:
  void SetUp() override {
    script->modes = {{800, 600, 16, 60.0}, {640, 480, 16, 75.0}};
    script->desktop = script->current = {1920, 1080, 16, 60.0};
  }

  // A key press on the run's key window once the n-th flip of each run is made.
  void pressKeyAfterFlips(int n) {
    script->onCall = [this, n](const std::string& call) {
      if (call == "SetDisplayMode" || call.starts_with("SetDisplayMode ")) flipsThisRun = 0;
      if (!call.starts_with("Flip") || ++flipsThisRun != n) return;
      if (QWidget* window = keyWindow()) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
      }
    };
  }

  int run(const QString& modes, double seconds = 600, bool json = false, measure::Criteria criteria = {}) {
    out.clear();
    measure::ModeTestOptions options;
    options.modes = modes;
    options.seconds = seconds;
    options.json = json;
    options.display = ":9";
    options.criteria = criteria;
    return measure::runModeTests(options, [this] { return scripted::makeDirectX7(script); },
                                 [this](const QByteArray& bytes) {
                                   out += bytes;
                                   return 0;
                                 });
  }

  QJsonArray jsonTests() const { return QJsonDocument::fromJson(out).object()["tests"].toArray(); }

  QStringList lines() const { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }

  // The calls from the first SetCooperativeLevel at the exclusive level to the last SetCooperativeLevel 8,
  // without the recorder's own readings, each run's DirectDrawCreate before it.
  static Calls runCalls(const Calls& all) {
    Calls run;
    for (const std::string& call : all) {
      if (call == "GetDisplayMode" || call == "GetFlipStamp" || call == "GetOutputName" ||
          call == "GetPresentClock" || call == "IsModeEmulated") {
        continue;
      }
      run.push_back(call);
    }
    const auto first = std::find(run.begin(), run.end(), "SetCooperativeLevel 81");
    const auto last = std::find(run.rbegin(), run.rend(), "SetCooperativeLevel 8");
    if (first == run.end() || last == run.rend()) return {};
    return Calls(first - 1, last.base());
  }

  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  int flipsThisRun = 0;
  QByteArray out;
};

TEST_F(ModeTests, EachModeMakesTheButtonsCallsInItsOrderAndAKeyEndsThatModeOnly) {
  pressKeyAfterFlips(40);
  // The button's run of 640x480, as the window makes it.
  Calls button;
  {
    frmMain form([this] { return scripted::makeDirectX7(script); });
    form.GetDisplayModes();
    form.cmbArray->setCurrentIndex(1);
    script->calls.clear();
    flipsThisRun = 0;
    form.Command1_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    button = runCalls(script->calls);
  }
  ASSERT_FALSE(button.empty());
  script->calls.clear();

  // The 75 Hz mode's flips come at 60 Hz: a mismatch, status 1.
  EXPECT_EQ(run("800x600,640x480"), 1) << out.constData();
  ASSERT_EQ(lines().size(), 2) << out.constData();
  EXPECT_TRUE(lines()[0].startsWith("800x600 60.00 Hz: ")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].startsWith("640x480 75.00 Hz: ")) << lines()[1].toStdString();
  for (const QString& line : lines()) {
    EXPECT_TRUE(line.contains(", ended by a key, desktop back in ")) << line.toStdString();
    EXPECT_TRUE(line.contains("40 frames at 60.00 ± 0.00 Hz (σ 0.0 ms, longest 16.7 ms), 0 vblanks missed"))
        << line.toStdString();
  }
  // The scripted flips are 60 Hz apart: the 75 Hz mode says so, the 60 Hz one does not.
  EXPECT_FALSE(lines()[0].contains("mismatch")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].endsWith(": ok; refresh mismatch: measured 20.00% below nominal")) << lines()[1].toStdString();
  // The second run, 640x480, made the same calls as the button's.
  const auto second = std::find(script->calls.begin() + 1, script->calls.end(), "SetDisplayMode 640x480x16 0 0");
  ASSERT_NE(second, script->calls.end());
  EXPECT_EQ(runCalls(Calls(second - 3, script->calls.end())), button);  // from its DirectDrawCreate
  EXPECT_EQ(keyWindow(), nullptr);
}

TEST_F(ModeTests, TheTimeEndsAModeAndARefreshAskedForIsPassedOnInJson) {
  script->modes.push_back({640, 480, 16, 60.0});
  EXPECT_EQ(run("640x480@60.4", 0.05, true), 0) << out.constData();
  EXPECT_TRUE(script->called("SetDisplayMode 640x480x16 60 0"));
  const QJsonObject doc = QJsonDocument::fromJson(out).object();
  EXPECT_EQ(doc["output"].toString(), "SCRIPTED-1");
  EXPECT_EQ(doc["desktop"].toObject(), (QJsonObject{{"width", 1920}, {"height", 1080}, {"refreshHz", 60}}));
  const QJsonArray tests = doc["tests"].toArray();
  ASSERT_EQ(tests.size(), 1) << out.constData();
  const QJsonObject test = tests[0].toObject();
  EXPECT_EQ(test["requested"].toString(), "640x480@60.4");
  EXPECT_EQ(test["nominalHz"].toDouble(), 60.0);
  EXPECT_EQ(test["endedBy"].toString(), "time");
  EXPECT_EQ(test["result"].toString(), "ok");
  EXPECT_TRUE(test["desktopBack"].toBool());
  EXPECT_TRUE(test["error"].isNull());
  EXPECT_EQ(doc["schemaVersion"].toInt(), 1);
}

// Whether the mode is emulated is the driver's word, whatever the output is called.
TEST_F(ModeTests, AModeIsEmulatedExactlyWhereTheDriverSaysSo) {
  for (const auto& [name, emulated] : {std::pair{"XWAYLAND0", false}, std::pair{"HDMI-A-1", true}}) {
    script->outputName = name;
    script->modeEmulated = emulated;
    pressKeyAfterFlips(2);
    EXPECT_EQ(run("800x600", 600, true), 0) << out.constData();
    const QJsonObject test = QJsonDocument::fromJson(out).object()["tests"].toArray()[0].toObject();
    EXPECT_EQ(test["emulated"].toBool(), emulated) << name;
    EXPECT_EQ(run("800x600"), 0) << out.constData();
    EXPECT_EQ(lines()[0].startsWith("800x600 60.00 Hz (emulated): "), emulated) << lines()[0].toStdString();
  }
}

TEST_F(ModeTests, AModeThatCannotBeSetFailsAloneAndTheStatusSaysSo) {
  pressKeyAfterFlips(2);
  script->failOn["SetDisplayMode"] = 1;
  EXPECT_EQ(run("800x600,640x480"), 1);
  ASSERT_EQ(lines().size(), 2) << out.constData();
  EXPECT_EQ(lines()[0], "800x600: failed: scripted: SetDisplayMode fails");
  EXPECT_TRUE(lines()[1].startsWith("640x480 75.00 Hz: set in ")) << lines()[1].toStdString();
  EXPECT_EQ(script->count("RestoreDisplayMode"), 2 + 1);  // the failed run's end, and the second's key and end
  EXPECT_EQ(script->current, script->desktop);
}

// The X server gone: the frame finds the connection broken and the end can give nothing back. The mode says
// so (not a key), and no other mode is tried.
TEST_F(ModeTests, AConnectionLostEndsTheModeAsLostAndTheModesAfterItAreNotTried) {
  script->failOn = {{"Flip", 3}, {"RestoreDisplayMode", 0}, {"SetCooperativeLevel", 3}};
  script->failCode = dd::DDERR_NODIRECTDRAWHW;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("800x600,640x480", 600, true), 1) << out.constData();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "valdoro: the test run ended: scripted: Flip fails\n");
  const QJsonArray tests = QJsonDocument::fromJson(out).object()["tests"].toArray();
  ASSERT_EQ(tests.size(), 1) << out.constData();
  EXPECT_EQ(tests[0].toObject()["endedBy"].toString(), "connectionLost");
  EXPECT_EQ(tests[0].toObject()["error"].toString(), "the connection to the X server was lost");
  EXPECT_EQ(script->count("SetDisplayMode"), 1);
}

// The toolkit may find the connection broken first, in the run's event pump, and end the program there: the
// results so far are printed before, the mode under way as ended by the lost connection.
TEST_F(ModeTests, TheToolkitEndingOnALostConnectionPrintsTheResultsFirst) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "lines");
    QByteArray printedBeforeTheEnd;
    script->onCall = [&](const std::string& call) {
      if (call.starts_with("SetDisplayMode")) flipsThisRun = 0;
      if (!call.starts_with("Flip") || ++flipsThisRun != 3) return;
      if (script->count("SetDisplayMode") == 2) {
        measure::toolkitConnectionLost();
        printedBeforeTheEnd = out;
      }
      if (QWidget* window = keyWindow()) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
      }
    };
    script->counts.clear();
    run("800x600,640x480", 600, json);
    if (json) {
      const QJsonArray tests = QJsonDocument::fromJson(printedBeforeTheEnd).object()["tests"].toArray();
      ASSERT_EQ(tests.size(), 2) << printedBeforeTheEnd.constData();
      EXPECT_EQ(tests[0].toObject()["endedBy"].toString(), "key");
      EXPECT_EQ(tests[1].toObject()["endedBy"].toString(), "connectionLost");
      EXPECT_EQ(tests[1].toObject()["requested"].toString(), "640x480");
    } else {
      const QStringList printed = QString::fromUtf8(printedBeforeTheEnd).split('\n', Qt::SkipEmptyParts);
      ASSERT_EQ(printed.size(), 2) << printedBeforeTheEnd.constData();
      EXPECT_TRUE(printed[0].contains(", ended by a key, ")) << printed[0].toStdString();
      EXPECT_TRUE(printed[1].startsWith("640x480 75.00 Hz: ")) << printed[1].toStdString();
      EXPECT_TRUE(printed[1].contains(", connection lost, ")) << printed[1].toStdString();
    }
  }
  // Outside a --test it does nothing.
  out.clear();
  measure::toolkitConnectionLost();
  EXPECT_TRUE(out.isEmpty());
}

TEST_F(ModeTests, AModeListThatDoesNotFitRunsNothingWithStatusTwo) {
  for (const char* modes :
       {"1024x768", "800x600,1024x768@60", "800x600,", "80x60x", "all,800x600", "800x600@0", "800x600@75", "640x480@60"}) {
    script->calls.clear();
    EXPECT_EQ(run(modes), 2) << modes;
    EXPECT_EQ(script->count("SetDisplayMode"), 0) << modes;
    EXPECT_TRUE(out.isEmpty()) << modes;
  }
}

TEST_F(ModeTests, AllWalksTheWholeListInItsOrder) {
  pressKeyAfterFlips(1);
  EXPECT_EQ(run("all"), 0) << out.constData();
  ASSERT_EQ(lines().size(), 2);
  EXPECT_TRUE(lines()[0].startsWith("800x600 ")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].startsWith("640x480 ")) << lines()[1].toStdString();
}

TEST_F(ModeTests, AllRunsEachRateOfASizeAndTheRequestedRateIsTheOneSet) {
  pressKeyAfterFlips(1);
  script->modes = {{800, 600, 16, 60.32}, {800, 600, 16, 75.0}, {640, 480, 16, 59.94}};
  run("all");
  ASSERT_EQ(lines().size(), 3) << out.constData();
  EXPECT_TRUE(lines()[0].startsWith("800x600 60.32 Hz: ")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].startsWith("800x600 75.00 Hz: ")) << lines()[1].toStdString();
  EXPECT_TRUE(lines()[2].startsWith("640x480 59.94 Hz: ")) << lines()[2].toStdString();
  EXPECT_TRUE(script->called("SetDisplayMode 800x600x16 60.32 0"));
  EXPECT_TRUE(script->called("SetDisplayMode 800x600x16 75 0"));
  EXPECT_TRUE(script->called("SetDisplayMode 640x480x16 0 0"));
}

TEST_F(ModeTests, MissedVblanksFailAgainstMaxMissedAndASoftwareClockMeasuresNothing) {
  pressKeyAfterFlips(40);
  // Every flip two refreshes after the one before: one vblank missed per counted interval.
  script->flipStep = {33333, 2};
  script->clock = dd::PresentClock::Software;
  EXPECT_EQ(run("640x480", 600, true), 1) << out.constData();
  QJsonObject test = jsonTests()[0].toObject();
  EXPECT_EQ(test["missedVblanks"].toInt(), 37);
  EXPECT_TRUE(test["tooManyMissed"].toBool());
  EXPECT_EQ(test["result"].toString(), "ok");
  // 75 Hz nominal, 60 Hz measured, but the server's timer paces it: not measurable, and no failure.
  EXPECT_EQ(test["refreshCheck"].toString(), "not measurable");
  EXPECT_EQ(test["refreshNote"].toString(), "software clock");
  EXPECT_EQ(test["clock"].toString(), "software");
  EXPECT_EQ(run("640x480", 600, true, {0.5, 37}), 0) << out.constData();
  EXPECT_FALSE(jsonTests()[0].toObject()["tooManyMissed"].toBool());
}

TEST_F(ModeTests, APresentationThatIsNeitherCopyNorFlipIsSaid) {
  pressKeyAfterFlips(40);
  script->flipMode = dd::PresentMode::Skip;
  EXPECT_EQ(run("800x600", 600, true), 0) << out.constData();
  EXPECT_EQ(jsonTests()[0].toObject()["presentModes"].toObject(),
            (QJsonObject{{"copy", 0}, {"flip", 0}, {"skip", 40}, {"suboptimalCopy", 0}}));
  run("800x600");
  EXPECT_TRUE(lines()[0].contains(", 0 vblanks missed, 40 presents skipped, ended by a key")) << lines()[0].toStdString();
}

TEST_F(ModeTests, ARunAnotherProgramTakesIsParkedNeverOk) {
  // After the first frames, the driver finds another program on the screen, then has it back.
  script->onCall = [this](const std::string& call) {
    if (call.starts_with("Flip") && ++flipsThisRun == 5) {
      script->cooperativeAnswers = {dd::DDERR_NOEXCLUSIVEMODE, dd::DDERR_NOEXCLUSIVEMODE};
    }
    if (call.starts_with("Flip") && flipsThisRun == 40) {
      if (QWidget* window = keyWindow()) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
      }
    }
  };
  EXPECT_EQ(run("800x600", 600, true), 1) << out.constData();
  EXPECT_EQ(jsonTests()[0].toObject()["result"].toString(), "parked");
  EXPECT_EQ(script->current, script->desktop);
}

TEST_F(ModeTests, ASignalKeepsTheFinishedModesAndReportsTheOneUnderWayInterrupted) {
  // TERM during the second mode's run, as the program's signal handler passes it on.
  bool asked = false;
  script->onCall = [this, &asked](const std::string& call) {
    if (call == "SetDisplayMode" || call.starts_with("SetDisplayMode ")) flipsThisRun = 0;
    if (!call.starts_with("Flip") || ++flipsThisRun != 40) return;
    if (script->current.width == 800) {
      if (QWidget* window = keyWindow()) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
      }
    } else if (!asked) {
      asked = true;
      EXPECT_TRUE(measure::stopModeTests(SIGTERM));
      // A second one is the program's to end it at once.
      EXPECT_FALSE(measure::stopModeTests(SIGTERM));
    }
  };
  script->modes.push_back({1024, 768, 16, 60.0});
  EXPECT_EQ(run("800x600,640x480,1024x768", 600, true), 128 + SIGTERM) << out.constData();
  const QJsonObject doc = QJsonDocument::fromJson(out).object();
  EXPECT_EQ(doc["interruptedBy"].toString(), "TERM");
  const QJsonArray tests = doc["tests"].toArray();
  ASSERT_EQ(tests.size(), 2) << out.constData();
  EXPECT_EQ(tests[0].toObject()["result"].toString(), "ok");
  EXPECT_EQ(tests[1].toObject()["result"].toString(), "interrupted");
  EXPECT_EQ(tests[1].toObject()["endedBy"].toString(), "signal");
  EXPECT_TRUE(tests[1].toObject()["desktopBack"].toBool());
  EXPECT_EQ(script->count("SetDisplayMode"), 2);
  EXPECT_EQ(script->current, script->desktop);
  // Outside the tests nothing takes the signal.
  EXPECT_FALSE(measure::stopModeTests(SIGTERM));

  asked = false;
  EXPECT_EQ(run("800x600,640x480,1024x768"), 128 + SIGTERM) << out.constData();
  ASSERT_EQ(lines().size(), 2) << out.constData();
  EXPECT_TRUE(lines()[1].startsWith("640x480 75.00 Hz: ")) << lines()[1].toStdString();
  EXPECT_TRUE(lines()[1].endsWith(", ended by a signal, desktop back in 0 ms: interrupted; refresh mismatch: measured "
                                  "20.00% below nominal"))
      << lines()[1].toStdString();
}

TEST_F(ModeTests, AnotherRunOnTheDisplayStopsTheTestsWithNothingOnStandardOutput) {
  script->failOn["SetCooperativeLevel"] = 0;
  script->failCode = dd::DDERR_EXCLUSIVEMODEALREADYSET;
  EXPECT_EQ(run("800x600,640x480", 600, true), 1);
  EXPECT_TRUE(out.isEmpty()) << out.constData();
  EXPECT_EQ(script->count("SetDisplayMode"), 0);
}

TEST_F(ModeTests, AnotherRunBetweenTwoModesStopsTheTestsWithTheFinishedOnesReported) {
  pressKeyAfterFlips(40);
  // The second run's driver, made after the first run's mode set: its exclusive level, the next
  // SetCooperativeLevel, is refused by another program's run.
  const auto keyAfterFlips = script->onCall;
  script->onCall = [this, keyAfterFlips](const std::string& call) {
    keyAfterFlips(call);
    if (call == "DirectDrawCreate" && script->count("SetDisplayMode") == 1 && script->failOn.empty()) {
      script->failOn["SetCooperativeLevel"] = script->count("SetCooperativeLevel") + 1;
    }
  };
  script->failCode = dd::DDERR_EXCLUSIVEMODEALREADYSET;
  EXPECT_EQ(run("800x600,640x480,800x600", 600, true), 1);
  const QJsonArray tests = jsonTests();
  ASSERT_EQ(tests.size(), 1) << out.constData();
  EXPECT_EQ(tests[0].toObject()["requested"].toString(), "800x600");
  EXPECT_EQ(tests[0].toObject()["result"].toString(), "ok");
  EXPECT_EQ(script->count("SetDisplayMode"), 1);
}

TEST_F(ModeTests, EachRunChecksTheDesktopItsOwnModeSetSaved) {
  pressKeyAfterFlips(40);
  // Between the two modes the desktop becomes 1280x1024 (the user's xrandr): the second run saves and
  // restores that one, and is checked against it, not against the program's start.
  const auto keyAfterFlips = script->onCall;
  script->onCall = [this, keyAfterFlips](const std::string& call) {
    keyAfterFlips(call);
    if (call == "DirectDrawCreate" && script->count("SetDisplayMode") == 1 && script->desktop.width == 1920) {
      script->desktop = script->current = {1280, 1024, 16, 60.0};
    }
  };
  EXPECT_EQ(run("800x600,800x600", 600, true), 0) << out.constData();
  const QJsonArray tests = jsonTests();
  ASSERT_EQ(tests.size(), 2) << out.constData();
  for (const QJsonValue& test : tests) {
    EXPECT_EQ(test.toObject()["result"].toString(), "ok") << out.constData();
    EXPECT_TRUE(test.toObject()["desktopBack"].toBool()) << out.constData();
  }
}

}  // namespace
