// The full-screen test run on the offscreen platform with the scripted driver: the calls of a run in
// order, the tear-down after every kind of failure, lost exclusive mode, repeated runs and the key window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "support/picture_folder.h"
#include "support/scripted_driver.h"
#include "test_run/frmDummy.h"

namespace {

using Calls = std::vector<std::string>;

// What a run of 800x600 16bpp with the red picture of the test's folder calls, by phase: the picture comes
// to CreateSurfaceFromFile read and scaled to the mode's size.
const Calls kStart = {
    "DirectDrawCreate",
    "SetCooperativeLevel 81",
    "SetDisplayMode 800x600x16 0 0",
    "CreateSurface 33 536 1",
    "GetAttachedSurface 4",
    "GetSurfaceDesc back",
    "SetFontTransparency true",
    "SetForeColor 0",
    "CreateSurfaceFromFile 800x600 #ff0000 7 64 800x600",
};
// The tests slice this list by position: begin() + 1 drops the level query and end() - 1 drops the
// Flip, so the query has to stay first and the Flip last.
const Calls kFrame = {
    "TestCooperativeLevel",
    "BltFast 0,0 source 800x600 16",
    "DrawText 10,10 Press Any Key To Continue false",
    "Flip none 1",
};
// Runs ended by a key expect this pair twice, once from the key and once from Init. A start that
// fails after the driver was created expects it once.
const Calls kEnd = {"RestoreDisplayMode", "SetCooperativeLevel 8"};

Calls joined(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Calls repeated(const Calls& part, int times) {
  Calls all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Marks in the call list where the run pumps events: an event posted to it lands there when delivered.
class PumpMarker : public QObject {
 public:
  // Holds a reference to the list, so the list has to outlive the marker, and the mark lands in
  // the same sequence as the driver calls.
  explicit PumpMarker(Calls& calls) : calls_(calls) {}
  // Qt takes ownership of the posted event and delivers it only when events are processed, so the
  // mark's place in the list shows when that happened.
  void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    calls_.push_back("(events)");
    return true;
  }

 private:
  Calls& calls_;
};

class TestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures the fixture, so TearDown has to take it out again before the fixture is
    // destroyed.
    fatal::setHandler([this](const QString& message) { fatalMessages.push_back(message.toStdString()); });
    // Entry 1, the default of window(), is 800x600 at 16 bits, the mode that kStart and kFrame
    // spell out.
    script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    // This hook runs inside each driver call, with that call already counted: at the first Flip,
    // count("Flip") is 1.
    script->onCall = [this](const std::string& call) {
      if (action) action(call);
      // A run that never ends would hang the test: stop it and say so.
      if (form && form->TestRun.Running && script->calls.size() > 20000) {
        // An undisturbed frame makes four calls, so the limit of 20000 is reached after roughly
        // 5000 frames, far beyond the few frames these tests ask for.
        ADD_FAILURE() << "the run did not end";
        form->EndIt();
      }
    };
  }
  void TearDown() override { fatal::setHandler(nullptr); }

  // The window with its mode list filled and entry `position` selected; earlier calls are forgotten.
  frmMain& window(int position = 1) {
    form = std::make_unique<frmMain>([this] { return scripted::makeDirectX7(script); });
    form->programFolder = pictures.path();
    form->GetDisplayModes();
    form->cmbArray->setCurrentIndex(position);
    forgetCalls();
    return *form;
  }

  // The counts go along with the calls because key presses and planned failures are numbered from
  // the start of a run. The planned failures themselves stay in force.
  void forgetCalls() {
    script->calls.clear();
    script->counts.clear();
  }

  // A key press on the key window, delivered by the run's next event pump.
  void postKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A failed ASSERT returns from this helper only. The run would go on without its key until the
    // call limit in SetUp stops it.
    ASSERT_NE(form->TestRun.dummy, nullptr) << "no key window to press a key on";
    // Posting rather than sending lets the current driver call return first, so the frame that
    // triggers the key is still listed whole.
    QCoreApplication::postEvent(form->TestRun.dummy, new QKeyEvent(QEvent::KeyPress, key, modifiers));
  }

  // Presses a key once the n-th Flip of the run has been called.
  void pressKeyAfterFlips(int n, int key = Qt::Key_Space, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The values are captured by copy because the lambda outlives this function. Comparing with ==
    // posts the key once per run, not again on later flips.
    action = [=, this](const std::string& call) {
      if (call.starts_with("Flip") && script->count("Flip") == n) postKey(key, modifiers);
    };
  }

  // The key window has gone for good once Qt's deferred deletions have run.
  static bool deleted(const QPointer<frmDummy>& window) {
    // Objects given to deleteLater survive a plain processEvents, so their deletion events have to
    // be sent explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }

  static bool anyMessageBox() {
    // The list of top-level widgets includes hidden ones, so a box that was closed but not yet
    // destroyed counts too.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w)) return true;
    }
    return false;
  }

  scripted::PictureFolder pictures;
  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  std::unique_ptr<frmMain> form;
  std::function<void(const std::string&)> action;
  std::vector<std::string> fatalMessages;
};

TEST_F(TestRun, DrawsFramesUntilAKeyThenBringsTheDesktopBack) {
  frmMain& w = window();
  w.show();
  QPointer<frmDummy> keyWindow;
  dd::WindowHandle boundDuringRun = 0;
  // Capturing locals by reference works because the click below returns only once the run has
  // ended.
  action = [&](const std::string& call) {
    if (!call.starts_with("Flip")) return;
    keyWindow = w.TestRun.dummy;
    boundDuringRun = script->boundWindow;
    EXPECT_TRUE(w.TestRun.dummy->isVisible());
    EXPECT_TRUE(w.TestRun.dummy->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w.TestRun.dummy->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(script->current, (scripted::Mode{800, 600, 16}));
    if (script->count("Flip") == 3) postKey(Qt::Key_Space);
  };

  w.Command1->click();

  // The key ends the run from the loop's pump (EndIt), and Init's last step tears down once more.
  EXPECT_EQ(script->calls, joined({kStart, repeated(kFrame, 3), kEnd, kEnd}));
  // The run has already let go of its pointer, but the window object still exists until deferred
  // deletions run. That is why its id can be read here, before deleted() is called.
  ASSERT_FALSE(keyWindow.isNull());
  EXPECT_EQ(boundDuringRun, keyWindow->winId());
  EXPECT_EQ(script->boundWindow, w.winId());
  EXPECT_EQ(w.TestRun.dummy, nullptr);
  EXPECT_TRUE(deleted(keyWindow));
  EXPECT_EQ(script->current, script->desktop);
  EXPECT_FALSE(w.TestRun.Running);
  EXPECT_TRUE(fatalMessages.empty());
  // Lets pending activation events arrive before the active window is asked for.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &w);
}

// Tab and Backtab matter here because QWidget::event may use them to move the focus before
// keyPressEvent sees them.
TEST_F(TestRun, AnyKeyEndsTheRunAModifierAloneIncluded) {
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Alt, Qt::AltModifier},
      {Qt::Key_Meta, Qt::MetaModifier},   {Qt::Key_Tab, Qt::NoModifier},          {Qt::Key_Backtab, Qt::ShiftModifier},
      {Qt::Key_Escape, Qt::NoModifier},   {Qt::Key_Return, Qt::NoModifier},       {Qt::Key_A, Qt::ShiftModifier},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
    frmMain& w = window();
    pressKeyAfterFlips(1, k.key, k.modifiers);
    w.Init();
    EXPECT_EQ(script->calls, joined({kStart, kFrame, kEnd, kEnd}));
    EXPECT_EQ(w.TestRun.dummy, nullptr);
  }
}

TEST_F(TestRun, FailureAtAnyStepOfStartingEndsTheRunWithOneLineAndTheNextRunWorks) {
  const struct {
    const char* call;
    int time;  // which call of that name fails, counted from the start of the run
  } failures[] = {
      {"DirectDrawCreate", 1},    {"SetCooperativeLevel", 1}, {"SetDisplayMode", 1},
      {"CreateSurface", 1},       {"GetAttachedSurface", 1},  {"GetSurfaceDesc", 1},
      {"SetFontTransparency", 1}, {"SetForeColor", 1},        {"CreateSurfaceFromFile", 1},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.call);
    frmMain& w = window();
    script->failOn = {{failure.call, failure.time}};

    testing::internal::CaptureStderr();
    w.Command1->click();
    // No box, but one line that says why.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("valdoro: the test run did not start: scripted: ") + failure.call + " fails\n");

    // The failing call is the last of the start; the tear-down follows straight away.
    auto failed = std::find_if(script->calls.begin(), script->calls.end(),
                               [&](const std::string& c) { return c.starts_with(failure.call); });
    ASSERT_NE(failed, script->calls.end());
    const Calls after(failed + 1, script->calls.end());
    // Before any run there is no driver object, so there is nothing to give back (and nothing fails).
    EXPECT_EQ(after, std::string(failure.call) == "DirectDrawCreate" ? Calls{} : kEnd);
    EXPECT_EQ(script->count("Flip"), 0);
    EXPECT_EQ(script->current, script->desktop);
    EXPECT_EQ(w.TestRun.dummy, nullptr);
    EXPECT_TRUE(fatalMessages.empty());
    EXPECT_FALSE(anyMessageBox());

    script->failOn.clear();
    forgetCalls();
    pressKeyAfterFlips(1);
    w.Command1->click();
    EXPECT_EQ(script->calls, joined({kStart, kFrame, kEnd, kEnd}));
  }
}

TEST_F(TestRun, NothingSelectedAsksForTheZeroModeWhichIsRefused) {
  frmMain& w = window(-1);
  ASSERT_EQ(w.cmbArray->currentIndex(), -1);

  w.Command1->click();

  EXPECT_EQ(script->calls, joined({{"DirectDrawCreate", "SetCooperativeLevel 81", "SetDisplayMode 0x0x0 0 0"}, kEnd}));
  EXPECT_EQ(w.TestRun.dummy, nullptr);
  EXPECT_TRUE(fatalMessages.empty());
}

TEST_F(TestRun, EndItIsHarmlessBeforeAnyRunAndWhenRepeated) {
  frmMain& w = window();
  w.EndIt();
  EXPECT_TRUE(script->calls.empty());

  pressKeyAfterFlips(2);
  w.Init();
  forgetCalls();
  w.EndIt();
  w.EndIt();
  // Each EndIt repeats both calls, because the driver object of the finished run is still held.
  EXPECT_EQ(script->calls, joined({kEnd, kEnd}));
  EXPECT_EQ(script->current, script->desktop);
  EXPECT_EQ(w.TestRun.dummy, nullptr);
}

TEST_F(TestRun, SecondRunReplacesTheFirstRunsObjectsAndWorksTheSame) {
  frmMain& w = window();
  pressKeyAfterFlips(2);
  w.Init();
  const Calls firstRun = script->calls;
  // These are copies of weak pointers: they do not keep the objects alive, and they stay limited
  // to the first run when the next one adds its own.
  const auto firstDrivers = script->drivers;
  const auto firstSurfaces = script->surfaces;
  // The first run's objects stay until the next run replaces them.
  EXPECT_FALSE(firstDrivers.back().expired());
  EXPECT_TRUE(std::none_of(firstSurfaces.begin(), firstSurfaces.end(), [](const auto& s) { return s.expired(); }));

  forgetCalls();
  bool replaced = false;
  action = [&](const std::string& call) {
    if (!call.starts_with("Flip")) return;
    // Checked during a Flip, so the old objects must be gone while the second run is drawing, not
    // merely after it.
    replaced = std::all_of(firstDrivers.begin(), firstDrivers.end(), [](const auto& d) { return d.expired(); }) &&
               std::all_of(firstSurfaces.begin(), firstSurfaces.end(), [](const auto& s) { return s.expired(); });
    if (script->count("Flip") == 2) postKey(Qt::Key_Space);
  };
  w.Init();

  EXPECT_TRUE(replaced);
  EXPECT_EQ(script->calls, firstRun);
  EXPECT_EQ(w.TestRun.dummy, nullptr);
}

TEST_F(TestRun, LostExclusiveModeWaitsPumpingEventsThenRestoresAndReloadsBeforeDrawing) {
  frmMain& w = window();
  script->cooperativeAnswers = {dd::DD_OK, dd::DDERR_NOEXCLUSIVEMODE, dd::DDERR_NOEXCLUSIVEMODE, dd::DD_OK};
  std::weak_ptr<dd::DirectDrawSurface7> firstPicture;
  PumpMarker marker(script->calls);
  action = [&](const std::string& call) {
    if (call == "TestCooperativeLevel" && script->count(call) == 2) {
      firstPicture = w.TestRun.Backdrop;
      marker.post();
    }
    if (call.starts_with("Flip") && script->count("Flip") == 3) postKey(Qt::Key_Space);
  };

  w.Init();

  const Calls reload = {"RestoreAllSurfaces", "CreateSurfaceFromFile 800x600 #ff0000 7 64 800x600"};
  const Calls draw(kFrame.begin() + 1, kFrame.end());
  EXPECT_EQ(script->calls, joined({kStart, kFrame,
                                   {"TestCooperativeLevel", "(events)", "TestCooperativeLevel", "TestCooperativeLevel"},
                                   reload, draw, kFrame, kEnd, kEnd}));
  EXPECT_TRUE(firstPicture.expired());
}

TEST_F(TestRun, AKeyWhileExclusiveModeIsAwayEndsTheRun) {
  frmMain& w = window();
  script->cooperativeAnswers = {dd::DD_OK};
  // Keeps the first answer and fills up with 999 refusals, so only the key can end the wait.
  script->cooperativeAnswers.resize(1000, dd::DDERR_NOEXCLUSIVEMODE);
  action = [&](const std::string& call) {
    if (call == "TestCooperativeLevel" && script->count(call) == 2) postKey(Qt::Key_Space);
  };

  w.Init();

  // The key's tear-down happens inside the wait. One more level query follows before the run
  // stops, and nothing is drawn after it.
  EXPECT_EQ(script->calls, joined({kStart, kFrame, {"TestCooperativeLevel"}, kEnd, {"TestCooperativeLevel"}, kEnd}));
  EXPECT_EQ(script->current, script->desktop);
}

// Before the key window holds the keyboard, a key goes to the main window's focused control (the button
// here, which Space would press): it ends the run before its first frame instead.
TEST_F(TestRun, AKeyOnTheMainWindowWhileTheRunStartsEndsItBeforeTheFirstFrame) {
  frmMain& w = window();
  w.Command1->setFocus();
  action = [&](const std::string& call) {
    if (call.starts_with("SetDisplayMode")) {
      QCoreApplication::postEvent(w.Command1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
    }
  };

  w.Init();

  // Ended at the first frame's event pump, before anything was shown.
  const auto restore = std::find(script->calls.begin(), script->calls.end(), "RestoreDisplayMode");
  EXPECT_EQ(Calls(script->calls.begin(), restore), joined({kStart, {"TestCooperativeLevel"}}));
  EXPECT_EQ(script->count("DirectDrawCreate"), 1) << "the key pressed the button";
  EXPECT_EQ(script->current, script->desktop);
  EXPECT_FALSE(w.TestRun.RunUnderWay);
}

// Keys pressed in a row to end the run: those that reach the main window once the run is over would press
// the focused button (Space) and start another run. They do nothing until the keys pause; after the pause
// Space presses the button again.
TEST_F(TestRun, KeysInARowAfterTheOneThatEndedTheRunStartNoOtherRun) {
  frmMain& w = window();
  w.show();
  w.Command1->setFocus();
  pressKeyAfterFlips(2);
  const auto pressSpace = [&w] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Command1, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Command1, &release);
  };

  w.Init();
  action = nullptr;
  for (int i = 0; i < 5; ++i) pressSpace();

  EXPECT_EQ(script->count("DirectDrawCreate"), 1) << "a key after the run started another";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  forgetCalls();
  pressKeyAfterFlips(2);
  pressSpace();
  EXPECT_EQ(script->count("DirectDrawCreate"), 1) << "Space on the button after a pause started no run";
  EXPECT_EQ(script->current, script->desktop);
}

// Return and Enter (the keypad's) on the focused button press it, as Space does: a run starts, and ends by
// its key.
TEST_F(TestRun, ReturnAndEnterOnTheFocusedButtonPressIt) {
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    frmMain& w = window();
    w.show();
    w.Command1->setFocus();
    pressKeyAfterFlips(1);
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
    QCoreApplication::sendEvent(w.Command1, &press);
    EXPECT_EQ(script->calls, joined({kStart, kFrame, kEnd, kEnd}));
    EXPECT_EQ(script->current, script->desktop);
    // The key that ended this run must not hold back the next one's.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
}

// A held Return's repeats press the button no more than a held Space's, and Return elsewhere (the drop-down)
// presses nothing.
TEST_F(TestRun, ARepeatedReturnOrAReturnOffTheButtonStartsNoRun) {
  frmMain& w = window();
  w.show();
  w.Command1->setFocus();
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(w.Command1, &repeat);
  w.cmbArray->setFocus();
  QKeyEvent onList(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w.cmbArray, &onList);
  EXPECT_EQ(script->count("DirectDrawCreate"), 0);
}

TEST_F(TestRun, AFailingFrameIsDroppedAndTheRunGoesOn) {
  frmMain& w = window();
  script->failOn = {{"DrawText", 2}};
  // The second frame stops at DrawText and never flips, so the second Flip belongs to the third
  // frame.
  pressKeyAfterFlips(2);

  w.Init();

  const Calls dropped(kFrame.begin(), kFrame.end() - 1);
  EXPECT_EQ(script->calls, joined({kStart, kFrame, dropped, kFrame, kEnd, kEnd}));
}

// A broken connection would fail every later frame at once: the run ends, says why, and the desktop comes back.
TEST_F(TestRun, AFrameThatFindsTheConnectionBrokenEndsTheRunWithOneLine) {
  frmMain& w = window();
  script->failOn = {{"Flip", 2}};
  script->failCode = dd::DDERR_NODIRECTDRAWHW;
  pressKeyAfterFlips(5);
  testing::internal::CaptureStderr();

  w.Init();

  EXPECT_EQ(testing::internal::GetCapturedStderr(), "valdoro: the test run ended: scripted: Flip fails\n");
  EXPECT_EQ(script->calls, joined({kStart, kFrame, kFrame, kEnd}));
  EXPECT_EQ(script->current, script->desktop);
}

// The X server gone: the end cannot give the mode or the keyboard back either (the server took them with it).
// The one line stays the only one, with no message box over a display that is no more.
TEST_F(TestRun, AConnectionBrokenForGoodEndsTheRunWithOneLineAndNoMessage) {
  frmMain& w = window();
  script->failOn = {{"Flip", 2}, {"RestoreDisplayMode", 0}, {"SetCooperativeLevel", 2}};
  script->failCode = dd::DDERR_NODIRECTDRAWHW;
  testing::internal::CaptureStderr();

  w.Command1->click();

  EXPECT_EQ(testing::internal::GetCapturedStderr(), "valdoro: the test run ended: scripted: Flip fails\n");
  EXPECT_TRUE(fatalMessages.empty()) << fatalMessages.front();
  EXPECT_TRUE(w.TestRun.ConnectionLost);
  EXPECT_FALSE(w.TestRun.RunUnderWay);
  EXPECT_EQ(w.TestRun.dummy, nullptr);
}

TEST_F(TestRun, AFailedReloadIsTriedAgainOnLaterFramesUntilItWorks) {
  frmMain& w = window();
  script->cooperativeAnswers = {dd::DD_OK, dd::DDERR_NOEXCLUSIVEMODE};
  // The first reload fails (the second read of the picture); the run goes on regardless.
  script->failOn = {{"CreateSurfaceFromFile", 2}};
  pressKeyAfterFlips(3);

  w.Init();

  const Calls reload = {"RestoreAllSurfaces", "CreateSurfaceFromFile 800x600 #ff0000 7 64 800x600"};
  const Calls draw(kFrame.begin() + 1, kFrame.end());
  EXPECT_EQ(script->calls, joined({kStart, kFrame, {"TestCooperativeLevel", "TestCooperativeLevel"}, reload,
                                   {"TestCooperativeLevel"}, reload, draw, kFrame, kEnd, kEnd}));
  EXPECT_NE(w.TestRun.Backdrop, nullptr);
}

TEST_F(TestRun, AClickOnCommand1DuringARunStartsNothing) {
  frmMain& w = window();
  action = [&](const std::string& call) {
    if (!call.starts_with("Flip")) return;
    // Queued, so the click arrives through the run's own event pump while the first click is still
    // being handled. The two further frames leave time for it to be delivered.
    if (script->count("Flip") == 1) QMetaObject::invokeMethod(w.Command1, "click", Qt::QueuedConnection);
    if (script->count("Flip") == 3) postKey(Qt::Key_Space);
  };

  w.Command1->click();

  EXPECT_EQ(script->calls, joined({kStart, repeated(kFrame, 3), kEnd, kEnd}));
  EXPECT_FALSE(w.TestRun.RunUnderWay);
  EXPECT_TRUE(fatalMessages.empty());
}

// The picture is read before the driver's first call: a file that cannot be read ends the run with one line
// naming it, before anything of the display changes.
TEST_F(TestRun, PictureIsReadFromTheProgramFolderWithTheNameAppendedAsItStandsBeforeAnyCall) {
  const struct {
    QString folder;
    std::string line;
  } cases[] = {
      {"/nonexistent-valdoro",
       "valdoro: the test run did not start: /nonexistent-valdoro/backdrop.bmp: cannot be opened (No such file or "
       "directory)\n"},
      {"/", "valdoro: the test run did not start: //backdrop.bmp: cannot be opened (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    frmMain& w = window();
    w.programFolder = c.folder;
    testing::internal::CaptureStderr();
    w.Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(script->calls, Calls{});
    EXPECT_EQ(w.TestRun.StartFailure.toStdString() + "\n", c.line.substr(c.line.find(": ", 10) + 2));
  }
  // The folder as it stands, a final slash included.
  frmMain& w = window();
  w.programFolder = pictures.path() + "/";
  pressKeyAfterFlips(1);
  w.Init();
  EXPECT_EQ(script->calls, joined({kStart, kFrame, kEnd, kEnd}));
  EXPECT_TRUE(w.TestRun.StartFailure.isEmpty());
}

// The file changed once the run has begun (rewritten as another picture, cut short, removed): the run shows
// the picture it read, also where it makes its surfaces again after losing the screen, and goes on.
TEST_F(TestRun, APictureFileChangedDuringTheRunChangesNothingOfIt) {
  const struct {
    const char* how;
    std::function<void(const scripted::PictureFolder&)> change;
  } cases[] = {
      {"rewritten blue", [](const scripted::PictureFolder& f) { ASSERT_TRUE(f.write(Qt::blue, QSize(48, 36))); }},
      {"cut short", [](const scripted::PictureFolder& f) { ASSERT_TRUE(QFile::resize(f.file(), 60)); }},
      {"removed", [](const scripted::PictureFolder& f) { ASSERT_TRUE(QFile::remove(f.file())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(pictures.write(Qt::red));
    frmMain& w = window();
    script->cooperativeAnswers = {dd::DD_OK, dd::DDERR_NOEXCLUSIVEMODE, dd::DD_OK};
    action = [&](const std::string& call) {
      if (call.starts_with("SetDisplayMode")) c.change(pictures);
      if (call.starts_with("Flip") && script->count("Flip") == 2) postKey(Qt::Key_Space);
    };
    testing::internal::CaptureStderr();
    w.Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(script->count("CreateSurfaceFromFile"), 2);
    EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), kStart.back()), 2);
    EXPECT_EQ(script->count("Flip"), 2);
    action = nullptr;
  }
}

}  // namespace

namespace {

// Where the driver emulates the mode (a Wayland desktop), the key window is shown in the full-screen state
// from its first map; elsewhere maximised.
TEST_F(TestRun, TheKeyWindowOpensFullScreenWhereTheModeIsEmulatedElseMaximised) {
  for (const bool emulated : {false, true}) {
    script->modeEmulated = emulated;
    frmMain& w = window();
    w.show();
    Qt::WindowStates shown;
    action = [&](const std::string& call) {
      if (call.starts_with("SetCooperativeLevel 81") && w.TestRun.dummy) shown = w.TestRun.dummy->windowState();
      if (call.starts_with("Flip") && script->count("Flip") == 1) postKey(Qt::Key_Space);
    };
    w.Command1_Click();
    EXPECT_EQ(shown.testFlag(Qt::WindowFullScreen), emulated) << "emulated " << emulated;
    EXPECT_EQ(shown.testFlag(Qt::WindowMaximized), !emulated) << "emulated " << emulated;
    action = nullptr;
  }
}

}  // namespace
