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
#include "test_run/mode_tests.h"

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

  int run(const QString& modes, double seconds = 600, bool json = false) {
    out.clear();
    return measure::runModeTests({modes, seconds, json, ":9"}, [this] { return scripted::makeDirectX7(script); },
                                 [this](const QByteArray& bytes) {
                                   out += bytes;
                                   return 0;
                                 });
  }

  QStringList lines() const { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }

  // The calls from the first SetCooperativeLevel at the exclusive level to the last SetCooperativeLevel 8,
  // without the recorder's own readings, each run's DirectDrawCreate before it.
  static Calls runCalls(const Calls& all) {
    Calls run;
    for (const std::string& call : all) {
      if (call == "GetDisplayMode" || call == "GetFlipStamp" || call == "GetOutputName") continue;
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
  pressKeyAfterFlips(3);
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

  EXPECT_EQ(run("800x600,640x480"), 0) << out.constData();
  ASSERT_EQ(lines().size(), 2) << out.constData();
  EXPECT_TRUE(lines()[0].startsWith("800x600 60.00 Hz: ")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].startsWith("640x480 75.00 Hz: ")) << lines()[1].toStdString();
  for (const QString& line : lines()) {
    EXPECT_TRUE(line.contains(", ended by a key, desktop back in ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" frames at 60.00 Hz (σ 0.0 ms), 0 vblanks missed")) << line.toStdString();
  }
  // The scripted flips are 60 Hz apart: the 75 Hz mode says so, the 60 Hz one does not.
  EXPECT_FALSE(lines()[0].contains("mismatch")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[1].endsWith(": ok, refresh mismatch: measured 20.00% below nominal")) << lines()[1].toStdString();
  // The second run, 640x480, made the same calls as the button's.
  const auto second = std::find(script->calls.begin() + 1, script->calls.end(), "SetDisplayMode 640x480x16 0 0");
  ASSERT_NE(second, script->calls.end());
  EXPECT_EQ(runCalls(Calls(second - 2, script->calls.end())), button);
  EXPECT_EQ(keyWindow(), nullptr);
}

TEST_F(ModeTests, TheTimeEndsAModeAndARefreshAskedForIsPassedOnInJson) {
  script->modes.push_back({640, 480, 16, 60.0});
  EXPECT_EQ(run("640x480@61", 0.05, true), 0) << out.constData();
  EXPECT_TRUE(script->called("SetDisplayMode 640x480x16 61 0"));
  const QJsonObject doc = QJsonDocument::fromJson(out).object();
  EXPECT_EQ(doc["output"].toString(), "SCRIPTED-1");
  EXPECT_EQ(doc["desktop"].toObject(), (QJsonObject{{"width", 1920}, {"height", 1080}, {"refreshHz", 60}}));
  const QJsonArray tests = doc["tests"].toArray();
  ASSERT_EQ(tests.size(), 1) << out.constData();
  const QJsonObject test = tests[0].toObject();
  EXPECT_EQ(test["requested"].toString(), "640x480@61");
  EXPECT_EQ(test["nominalHz"].toDouble(), 60.0);
  EXPECT_EQ(test["endedBy"].toString(), "time");
  EXPECT_EQ(test["result"].toString(), "ok");
  EXPECT_TRUE(test["desktopBack"].toBool());
  EXPECT_FALSE(test["refreshMismatch"].toBool());
  EXPECT_FALSE(test.contains("error"));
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
  for (const char* modes : {"1024x768", "800x600,1024x768@60", "800x600,", "80x60x", "all,800x600", "800x600@0"}) {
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

}  // namespace
