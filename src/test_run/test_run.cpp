// The full-screen test run: frmMain's Init, its frame loop (blt), the picture reload and the tear-down.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QSize>
#include <QString>
#include <QWidget>

#include "display_driver/emergency_restore.h"
#include "display_driver/file_name.h"
#include "display_driver/pictures/bitmap_file.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "main_window/message_line.h"
#include "test_run/frmDummy.h"

namespace {

// Made once: the frame loop draws it every frame.
const QString& prompt() {
  static const QString text = QStringLiteral("Press Any Key To Continue");
  return text;
}
constexpr int32_t kExclusiveFullScreen = dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX;

// The pixels of the list's largest mode: the picture may have four times as many.
int64_t largestModePixels(const std::vector<DisplayModeEntry>& modes) {
  int64_t largest = 0;
  for (const DisplayModeEntry& m : modes) largest = std::max(largest, int64_t{m.Width} * m.Height);
  return largest;
}

// While another program has the screen nothing is drawn, so the wait sleeps until an event comes (our
// window's focus back, a key, or whatever the driver watches on its own connection) instead of spinning.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

// Keys a user presses to end the run that reach the main window act on none of its controls. One pressed
// after the click but before the key window holds the keyboard goes to the main window, which still had
// the focus: during the run such a key ends it as a key on the key window does. Keys pressed in a row
// after one that ended the run reach the main window once the run is over, where Space would press the
// focused button and start another run: until a pause of kKeyBurstGap they are the run's, and do nothing.
// Keys of a parked run, and any after the pause, are the main window's own again.
constexpr auto kKeyBurstGap = std::chrono::milliseconds(500);

class KeysOfTheRun : public QObject {
 public:
  explicit KeysOfTheRun(frmMain& form) : QObject(&form), form_(form) {
    setObjectName(kName);
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~KeysOfTheRun() override { QCoreApplication::instance()->removeEventFilter(this); }
  KeysOfTheRun(const KeysOfTheRun&) = delete;
  KeysOfTheRun& operator=(const KeysOfTheRun&) = delete;

  // The form's one, made with its first run.
  static void keepFor(frmMain& form) {
    if (form.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) == nullptr) new KeysOfTheRun(form);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    const auto now = std::chrono::steady_clock::now();
    const bool inBurst = now - lastKey_ < kKeyBurstGap;
    if (widget->window() != &form_) {
      if (qobject_cast<const frmDummy*>(widget->window()) != nullptr) lastKey_ = now;  // it ends the run
      return false;
    }
    if (form_.TestRun.RunUnderWay) {
      if (form_.TestRun.ExModeLost) return false;
      lastKey_ = now;
      fatal::guard([this] { form_.EndIt(); });
      return true;
    }
    if (!inBurst) return false;
    lastKey_ = now;
    return true;
  }

 private:
  static constexpr const char* kName = "keysOfTheRun";
  frmMain& form_;
  std::chrono::steady_clock::time_point lastKey_;
};

}  // namespace

// The Click of Command1.
void frmMain::Command1_Click() { Init(); }

// A whole test run; it returns when the run is over, and any failure on the way ends it through EndIt.
void frmMain::Init() {
  // A click that arrives while a run is under way (from inside its event pumps) starts nothing; while
  // another program has had the screen it brings the run back, as switching back to it would.
  if (TestRun.RunUnderWay) {
    if (TestRun.ExModeLost) BringRunBack();
    return;
  }
  TestRun.RunUnderWay = true;
  TestRun.EndRequested = false;
  TestRun.ConnectionLost = false;
  // Moves during the run are the window manager's answer to the test mode; the end of the run undoes them.
  StopKeepingPlace();
  TestRun.PlaceBeforeRun = pos();
  const auto runOver = qScopeGuard([this] {
    TestRun.RunUnderWay = false;
    TestRun.ExModeLost = false;
  });
  KeysOfTheRun::keepFor(*this);

  bool started = false;
  TestRun.StartFailure.clear();
  try {
    // The list position -1 (nothing selected) gives k = 0, the all-zero entry, which the driver refuses.
    const DisplayModeEntry mode = SelectedMode();
    // The picture first, read whole and once at the mode's size: a file the run cannot show ends it before
    // anything changes, and a file rewritten after this changes nothing of what the run shows.
    const QString file = backdropFile(programFolder);
    const QSize size(mode.Width, mode.Height);
    TestRun.Picture = {file, dd::readBitmapFile(file, size, largestModePixels(DisplayModes))};

    TestRun.Display = dx().DirectDrawCreate("");

    TestRun.dummy = new frmDummy(this);
    // On a Wayland desktop the window covers the monitor in the compositor's full-screen state, asked for
    // in its first map: a request that follows the map can be dropped (sway, under load), leaving the window
    // tiled under the bar.
    if (TestRun.Display->IsModeEmulated()) {
      TestRun.dummy->showFullScreen();
    } else {
      TestRun.dummy->showMaximized();
    }

    TestRun.Display->SetCooperativeLevel(TestRun.dummy->winId(), kExclusiveFullScreen);

    TestRun.Display->SetDisplayMode(mode.Width, mode.Height, mode.Depth, TestRun.RefreshRate, 0);

    TestRun.PrimaryDesc.lFlags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
    TestRun.PrimaryDesc.ddsCaps.lCaps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
    TestRun.PrimaryDesc.lBackBufferCount = 1;
    TestRun.Primary = TestRun.Display->CreateSurface(TestRun.PrimaryDesc);

    dd::DDSCAPS2 backCaps;
    backCaps.lCaps = dd::DDSCAPS_BACKBUFFER;
    TestRun.BackBuffer = TestRun.Primary->GetAttachedSurface(backCaps);
    TestRun.BackBuffer->GetSurfaceDesc(TestRun.BackBufferDesc);

    TestRun.BackBuffer->SetFontTransparency(true);
    TestRun.BackBuffer->SetForeColor(0);

    InitSurfaces();
    TestRun.ReloadPending = false;

    TestRun.SurfacesReady = true;
    started = true;
    // The main window may have been closed while the run started; then it ends before its first frame.
    TestRun.Running = !TestRun.EndRequested;
    while (TestRun.Running) {
      blt();
      QCoreApplication::processEvents();
    }
  } catch (const std::exception& error) {
    // The start failed, or a frame found the display's connection broken (blt drops any other failed
    // frame). The run ends without a message box, EndIt below bringing the desktop back, and one line on
    // stderr says why.
    const QString why = message::oneLine(dd::fileNameFromBytes(error.what()), 1000);
    if (!started) TestRun.StartFailure = why;
    const auto* failure = dynamic_cast<const dd::DirectDrawError*>(&error);
    TestRun.ConnectionLost = started && failure != nullptr && failure->code() == dd::DDERR_NODIRECTDRAWHW;
    const QString line = (started ? "the test run ended: " : "the test run did not start: ") + why;
    if (TestRun.ConnectionLost) {
      message::sayConnectionLost(line);
    } else {
      message::say(line);
    }
  }
  if (!TestRun.ConnectionLost) {
    EndIt();
    return;
  }
  try {
    EndIt();
  } catch (const std::exception&) {
    // A server that has gone took the mode, the grab and the windows with it: what the end cannot give
    // back there adds nothing to the line just said. Where only our connection broke, the restore list's
    // own connections give the mode back; either way its entries, and the output they keep back, go now.
    dd::restoreAllDisplayModes();
  }
}

// The parked key window comes back to the front and takes the focus; asked for the exclusive level again,
// the driver then brings the test mode back as soon as it finds the window focused, as when the user
// switches back to it.
void frmMain::BringRunBack() {
  if (!TestRun.dummy) return;
  TestRun.Display->SetCooperativeLevel(TestRun.dummy->winId(), kExclusiveFullScreen);
  TestRun.dummy->setWindowState(TestRun.dummy->windowState() & ~Qt::WindowMinimized);
  TestRun.dummy->show();
  TestRun.dummy->raise();
  TestRun.dummy->activateWindow();
}

// (Re)creates Backdrop from the run's picture (read from beside the executable as the run began), sized
// like the back buffer.
void frmMain::InitSurfaces() {
  TestRun.Backdrop.reset();
  TestRun.BackdropDesc.lFlags = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH;
  TestRun.BackdropDesc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  TestRun.BackdropDesc.lWidth = TestRun.BackBufferDesc.lWidth;
  TestRun.BackdropDesc.lHeight = TestRun.BackBufferDesc.lHeight;
  TestRun.Backdrop = TestRun.Display->CreateSurfaceFromFile(TestRun.Picture, TestRun.BackdropDesc);
}

// Whether the exclusive mode is still held.
bool frmMain::ExModeActive() { return TestRun.Display->TestCooperativeLevel() == dd::DD_OK; }

// Draws and shows one frame; a failure drops this frame only.
void frmMain::blt() {
  if (!TestRun.SurfacesReady) return;
  try {
    TestRun.RestorePending = false;
    while (!ExModeActive()) {
      TestRun.ExModeLost = true;
      // A key can end the run while we wait; exclusive mode would then never come back.
      if (!TestRun.Running) return;
      waitForEvents();
      TestRun.RestorePending = true;
    }
    TestRun.ExModeLost = false;
    QCoreApplication::processEvents();

    // A reload that failed on an earlier frame is tried again until it works.
    if (TestRun.RestorePending || TestRun.ReloadPending) {
      TestRun.RestorePending = false;
      TestRun.ReloadPending = true;
      TestRun.Display->RestoreAllSurfaces();
      InitSurfaces();
      TestRun.ReloadPending = false;
    }

    dd::RECT whole;
    whole.Right = TestRun.BackBufferDesc.lWidth;
    whole.Bottom = TestRun.BackBufferDesc.lHeight;
    TestRun.BackBuffer->BltFast(0, 0, TestRun.Backdrop, whole, dd::DDBLTFAST_WAIT);
    TestRun.BackBuffer->DrawText(10, 10, prompt(), false);
    TestRun.Primary->Flip(nullptr, dd::DDFLIP_WAIT);
  } catch (const dd::DirectDrawError& error) {
    // A broken connection fails every frame at once: the run ends instead of spinning through them.
    if (error.code() == dd::DDERR_NODIRECTDRAWHW) throw;
  } catch (const std::exception&) {
    // The frame is dropped; the loop in Init draws the next one.
  }
}

// Tears the run down; every step is harmless when repeated, and it needs no run to have started. Each
// step is taken even when an earlier one fails, so that the keyboard and the screen are given back before
// the first failure goes on.
void frmMain::EndIt() {
  TestRun.Running = false;
  std::exception_ptr firstFailure;
  auto step = [&firstFailure](auto&& action) {
    try {
      action();
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  };
  // Without a driver object (the very first DirectDrawCreate failed) there is no mode or level to give back.
  if (TestRun.Display) {
    step([this] { TestRun.Display->RestoreDisplayMode(); });
    step([this] { TestRun.Display->SetCooperativeLevel(winId(), dd::DDSCL_NORMAL); });
  }
  // Deleted later: EndIt may be running inside the key window's own key handler.
  if (frmDummy* window = std::exchange(TestRun.dummy, nullptr)) {
    window->hide();
    window->deleteLater();
    // The main window has the focus again, as it had before the run (unless it was closed meanwhile),
    // and its place.
    if (isVisible()) {
      activateWindow();
      KeepPlaceAfterRun();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}
