// Normal and exclusive levels, and the switch away from and back to the test mode as the focus moves.
#include "display_driver/x11/run/cooperation.h"

#include <string>
#include <utility>

#include <QAbstractEventDispatcher>

#include "display_driver/x11/base/x_error.h"

namespace x11 {

Cooperation::Cooperation(const Connection& connection, const PrimaryOutput& output, ModeSwitch& modes,
                         std::function<void()> loseSurfaces)
    : connection_(connection), output_(output), modes_(modes), loseSurfaces_(std::move(loseSurfaces)) {}

Cooperation::~Cooperation() {
  stopHandling_.reset();
  if (exclusive_) exclusive_->release();
  hold_.reset();
}

void Cooperation::setLevel(dd::WindowHandle window, int32_t flags) {
  if (window == 0) throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "SetCooperativeLevel: no window");
  const int32_t fullScreen = dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE;
  if (flags != dd::DDSCL_NORMAL && (flags & ~dd::DDSCL_ALLOWMODEX) != fullScreen) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS,
                              "SetCooperativeLevel: flags " + std::to_string(flags) + " are not supported");
  }
  // The exclusive level asked for again while another program has the screen: the program wants the run
  // back (its button was clicked), so the focus on the window now brings it back, as switching to it does.
  if (flags != dd::DDSCL_NORMAL && exclusive_ && away_ && window == window_) {
    focusLeft_ = true;
    return;
  }
  if (exclusive_) {
    stopHandling_.reset();
    exclusive_->release();
    exclusive_.reset();
    away_ = false;
    steppedAsideForStop_ = backAfterStop_ = false;
  }
  hold_.reset();
  window_ = window;
  modeKnown_ = false;
  if (flags == dd::DDSCL_NORMAL) return;
  // Before the window covers anything: a run that finds another run on the display leaves it alone.
  auto hold = std::make_unique<RunHold>(connection_);
  auto taken = std::make_unique<ExclusiveWindow>(connection_, static_cast<xcb_window_t>(window), output_.xwayland);
  taken->cover(coveredRect());
  try {
    taken->takeKeyboard();
  } catch (...) {
    taken->release();
    throw;
  }
  exclusive_ = std::move(taken);
  hold_ = std::move(hold);
  stopHandling_ = std::make_unique<dd::StopHandling>([this] { stepAsideForStop(); }, [this] { continuedAfterStop(); });
}

void Cooperation::modeChanged() {
  modeKnown_ = false;
  if (exclusive_ && !away_) exclusive_->cover(coveredRect());
}

int32_t Cooperation::test() {
  if (!exclusive_) return dd::DDERR_NOEXCLUSIVEMODE;
  if (away_ && backAfterStop_) return comeBackAfterStop();
  const WindowFocus focus = exclusive_->focus();
  if (!away_) {
    if (focus.viewable && focus.focused && showsTestMode()) return dd::DD_OK;
    stepAside();
    focusLeft_ = !focus.focused;
    return dd::DDERR_NOEXCLUSIVEMODE;
  }
  if (!focus.focused || !focus.viewable) {
    focusLeft_ = true;
    return dd::DDERR_NOEXCLUSIVEMODE;
  }
  return focusLeft_ && comeBack() ? dd::DD_OK : dd::DDERR_NOEXCLUSIVEMODE;
}

// The CRTC's rectangle as RandR gives it to our connection: on X11 the test mode's, on Xwayland the
// monitor's own (there the frames are scaled to the whole monitor, `createPrimarySurface`).
ScreenRect Cooperation::coveredRect() const { return crtcRect(connection_, output_.crtc); }

// As an exclusive program does when another takes the focus: the desktop's mode and the keyboard go back.
void Cooperation::stepAside() {
  exclusive_->stepAside();
  modes_.showDesktop();
  modeKnown_ = false;
  loseSurfaces_();
  away_ = true;
}

// The window has the focus again: the test mode, the place on top and the keyboard come back, and every
// surface is lost until the caller restores them.
bool Cooperation::comeBack() {
  modeKnown_ = false;
  try {
    modes_.reapply();
    exclusive_->cover(coveredRect());
    exclusive_->takeKeyboard();
  } catch (const dd::DirectDrawError&) {
    return false;  // tried again on the next test
  }
  loseSurfaces_();
  away_ = false;
  return true;
}

// Before the process stops: the keyboard and the desktop's mode go back as for another program, and a reply
// after those requests shows the server has made them before the process stops, however far it got.
void Cooperation::stepAsideForStop() {
  if (!exclusive_ || away_) return;
  const auto roundTrip = [this] {
    Reply<xcb_get_input_focus_reply_t> after(
        optionalReply(connection_.xcb, xcb_get_input_focus_reply,
                      xcb_get_input_focus(connection_.xcb)));
  };
  try {
    stepAside();
  } catch (...) {
    roundTrip();
    throw;
  }
  roundTrip();
  steppedAsideForStop_ = true;
  lossTold_ = false;
}

// The user continued the program: the run it stopped is wanted back, the window and all.
void Cooperation::continuedAfterStop() {
  if (!std::exchange(steppedAsideForStop_, false)) return;
  backAfterStop_ = true;
}

// The caller hears once that the level was lost, so that it restores its surfaces after; it waits for an
// event then, and the event loop is woken for it. The test after that takes the screen again; where that fails, the
// run waits for its window's focus as after another program.
int32_t Cooperation::comeBackAfterStop() {
  if (!std::exchange(lossTold_, true)) {
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->wakeUp();
    // Not DDERR_NOEXCLUSIVEMODE: no other program took the screen, the mode went away with our own stop.
    return dd::DDERR_WRONGMODE;
  }
  backAfterStop_ = false;
  exclusive_->showAgain();
  if (comeBack()) return dd::DD_OK;
  focusLeft_ = true;
  return dd::DDERR_NOEXCLUSIVEMODE;
}

// Whether the CRTC shows the test mode, asked again only after a change: RandR's events on the window's own
// connection, or a mode set of ours (on Xwayland the emulated mode shows on the toolkit's connection alone,
// but a change of it is one of ours).
bool Cooperation::showsTestMode() {
  if (exclusive_->screenChanged() || !modeKnown_) {
    modeKnown_ = true;  // a change reported while the server is asked makes it ask again
    testModeShown_ = modes_.showsTestMode();
  }
  return testModeShown_;
}

}  // namespace x11
