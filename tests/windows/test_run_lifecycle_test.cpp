// The ways a test run ends or comes back besides a key, on the offscreen platform with the scripted
// driver: an error that escapes the run, closing the main window during the run or while it starts, and
// a click on the button while the run is parked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "support/picture_folder.h"
#include "support/scripted_driver.h"
#include "test_run/frmDummy.h"

namespace {

class RunLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cases in a loop call SetUp again: nothing of the last case may act on the next.
    action = nullptr;
    script = std::make_shared<scripted::Script>();
    script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    script->onCall = [this](const std::string& call) {
      if (action) action(call);
      // A run that never ends would hang the test: stop it and say so.
      if (form && form->TestRun.Running && script->calls.size() > 20000) {
        ADD_FAILURE() << "the run did not end";
        form->TestRun.Running = false;
      }
    };
    form = std::make_unique<frmMain>([this] { return scripted::makeDirectX7(script); });
    form->programFolder = pictures.path();
    form->GetDisplayModes();
    form->cmbArray->setCurrentIndex(1);
    form->show();
    script->calls.clear();
    script->counts.clear();
  }
  void TearDown() override { fatal::setHandler(nullptr); }

  void postKey() {
    ASSERT_NE(form->TestRun.dummy, nullptr) << "no key window to press a key on";
    QCoreApplication::postEvent(form->TestRun.dummy, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
  }

  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  scripted::PictureFolder pictures;
  std::unique_ptr<frmMain> form;
  std::function<void(const std::string&)> action;
};

// What the screen looked like when the fatal handler was called.
struct AtFatal {
  bool called = false;
  std::string message;
  scripted::Mode mode;
  dd::WindowHandle boundWindow = 0;
  bool keyWindowShown = false;
};

TEST_F(RunLifecycle, AnEscapingErrorGivesTheKeyboardWindowAndModeBackBeforeTheMessage) {
  const struct {
    const char* name;
    std::map<std::string, int> failOn;
  } cases[] = {
      // The key's EndIt cannot restore the mode: the error escapes the key window's handler.
      {"restore after a key", {{"RestoreDisplayMode", 1}}},
      // The key's EndIt cannot give the level back.
      {"normal level after a key", {{"SetCooperativeLevel", 2}}},
      // The start fails, then Init's EndIt fails too: the error escapes the button's handler.
      {"restore after a failed start", {{"CreateSurface", 1}, {"RestoreDisplayMode", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script->failOn = c.failOn;
    AtFatal seen;
    fatal::setHandler([&](const QString& message) {
      seen.called = true;
      seen.message = message.toStdString();
      seen.mode = script->current;
      seen.boundWindow = script->boundWindow;
      seen.keyWindowShown = form->TestRun.dummy && form->TestRun.dummy->isVisible();
    });
    action = [&](const std::string& call) {
      if (call.starts_with("Flip") && script->count("Flip") == 2) postKey();
    };

    form->Command1->click();

    ASSERT_TRUE(seen.called);
    EXPECT_NE(seen.message.find("scripted:"), std::string::npos) << seen.message;
    EXPECT_NE(seen.message.find("0x80004005"), std::string::npos) << seen.message;
    EXPECT_EQ(seen.mode, script->desktop);
    EXPECT_EQ(seen.boundWindow, form->winId()) << "the key window still held the exclusive level";
    EXPECT_FALSE(seen.keyWindowShown);
    EXPECT_FALSE(form->TestRun.Running);
    EXPECT_EQ(form->TestRun.dummy, nullptr);
  }
}

TEST_F(RunLifecycle, ClosingTheMainWindowEndsTheRunThenTheProgram) {
  const struct {
    const char* name;
    const char* closeAt;  // the call after which the window is closed
    int flips;            // frames drawn before the end
  } cases[] = {
      // The close comes from the run's event pump, as a window manager's close does.
      {"during the run", "Flip none 1", 1},
      // The close comes while the driver switches the mode; the run must not draw at all.
      {"while it starts", "SetDisplayMode 800x600x16 0 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<std::string> fatalMessages;
    fatal::setHandler([&](const QString& message) { fatalMessages.push_back(message.toStdString()); });
    bool closed = false;
    action = [&](const std::string& call) {
      if (closed || call != c.closeAt) return;
      closed = true;
      if (call.starts_with("Flip")) {
        QMetaObject::invokeMethod(form.get(), &QWidget::close, Qt::QueuedConnection);
      } else {
        form->close();
      }
    };
    QTimer::singleShot(0, form->Command1, &QPushButton::click);
    // A watchdog, so that a program that does not end fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    watchdog.start(10000);

    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(closed);
    EXPECT_EQ(script->count("Flip"), c.flips);
    const std::vector<std::string> end = {"RestoreDisplayMode", "SetCooperativeLevel 8"};
    ASSERT_GE(script->calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(script->calls.end() - 2, script->calls.end()), end);
    EXPECT_EQ(script->current, script->desktop);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->TestRun.RunUnderWay);
    EXPECT_EQ(form->TestRun.dummy, nullptr);
    EXPECT_TRUE(fatalMessages.empty());
  }
}

TEST_F(RunLifecycle, AClickWhileTheRunIsParkedBringsItBack) {
  // Exclusive mode is lost after the first frame and comes back only once the key window has the focus.
  script->cooperativeAnswers = {dd::DD_OK};
  script->cooperativeAnswers.resize(1000, dd::DDERR_NOEXCLUSIVEMODE);
  QPointer<frmDummy> keyWindow;
  int clickedAt = 0;
  bool parkedTitleIsTheProgramsName = false;
  action = [&](const std::string& call) {
    if (call == "TestCooperativeLevel") {
      const int n = script->count(call);
      if (n == 2) {
        // Parked as a window manager does it: minimised, and another window active.
        keyWindow = form->TestRun.dummy;
        keyWindow->showMinimized();
        form->activateWindow();
      }
      if (n == 4) {
        parkedTitleIsTheProgramsName = keyWindow->windowTitle() == "Valdoro";
        clickedAt = n;
        QMetaObject::invokeMethod(form->Command1, &QPushButton::click, Qt::QueuedConnection);
      }
      if (n > 40 && form->TestRun.Running) {
        ADD_FAILURE() << "the run did not come back after the click";
        form->TestRun.Running = false;
      }
      // The driver's side: the focus on the key window gives the exclusive mode back.
      if (clickedAt != 0 && keyWindow && QGuiApplication::focusWindow() == keyWindow->windowHandle()) {
        script->cooperativeAnswers.clear();
      }
    }
    if (call.starts_with("Flip") && script->count("Flip") == 3) postKey();
  };

  form->Command1->click();

  ASSERT_NE(clickedAt, 0);
  EXPECT_TRUE(parkedTitleIsTheProgramsName);
  // The click asked for the exclusive level again, which tells the driver to come back once focused.
  EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "SetCooperativeLevel 81"), 2);
  // Frames again after the click: the surfaces are reloaded, then drawn until the key.
  EXPECT_EQ(script->count("Flip"), 3);
  EXPECT_EQ(script->count("RestoreAllSurfaces"), 1);
  EXPECT_FALSE(form->TestRun.Running);
  EXPECT_EQ(script->current, script->desktop);
}

}  // namespace
