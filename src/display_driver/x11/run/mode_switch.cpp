// Saving, changing and restoring the primary CRTC's mode, with the emergency restore kept registered
// for exactly as long as the desktop's mode is not shown.
#include "display_driver/x11/run/mode_switch.h"

#include <functional>
#include <utility>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/private_connection.h"

namespace x11 {

namespace {

// How the emergency paths put the desktop back. On Xorg a fresh connection, because they run when the
// toolkit's may be unusable. On Xwayland only the connection that set the mode can end its emulation: the
// toolkit's while it works; a broken one counts as gone, and Xwayland drops a gone client's mode itself.
std::function<void()> emergencyRestore(const Connection& toolkit, const CrtcConfig& desktop) {
  if (desktop.xwayland) {
    return [toolkit, desktop] {
      if (xcb_connection_has_error(toolkit.xcb) != 0) return;
      applyCrtcConfig(toolkit, desktop);
      xcb_flush(toolkit.xcb);
    };
  }
  return [desktop] {
    PrivateConnection own(toolkitDisplay().c_str());
    applyCrtcConfig(own.connection(), desktop);
    xcb_flush(own.xcb());
  };
}

}  // namespace

ModeSwitch::ModeSwitch(const Connection& connection, const PrimaryOutput& output,
                       std::shared_ptr<WatchdogKeeper> watchdogs,
                       std::function<std::optional<ScreenSize>()> watchedScreen)
    : connection_(connection),
      output_(output),
      watchedScreen_(std::move(watchedScreen)),
      watchdogs_(std::move(watchdogs)) {}

// The X server keeps a mode after its client has gone, so the driver puts the desktop's back itself.
ModeSwitch::~ModeSwitch() {
  try {
    restore();
  } catch (const dd::DirectDrawError&) {
    // The emergency restore stays registered and gets another chance on the way out.
  }
}

void ModeSwitch::prepare() {
  if (!watchdog_) watchdogs_->prepare();
}

void ModeSwitch::set(ModeSize size, double refresh) {
  const xcb_randr_mode_t mode = findOutputMode(connection_, output_, size, refresh);
  if (mode == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "SetDisplayMode/RandR: the output " + output_.name + " has no " +
                                                         std::to_string(size.width) + "x" +
                                                         std::to_string(size.height) + " mode");
  }
  show(mode);
  testMode_ = mode;
}

// The watchdog has the desktop and the mode before the mode is set; the desktop is read once per run.
void ModeSwitch::show(xcb_randr_mode_t mode) {
  if (desktop_) {
    watchdog_->watch(*desktop_, mode);
    setCrtcMode(connection_, output_, mode, *desktop_);
    return;
  }
  const ScreenSize screen = watchedScreen_().value_or(setupScreen(connection_));
  const CrtcConfig desktop = readCrtcConfig(connection_, output_, screen);
  std::unique_ptr<ModeWatchdog> watchdog = watchdogs_->take();
  watchdog->watch(desktop, mode);
  watchdog_ = std::move(watchdog);
  emergency_ = dd::registerDisplayRestore(emergencyRestore(connection_, desktop));
  desktop_ = desktop;
  setCrtcMode(connection_, output_, mode, desktop);
}

void ModeSwitch::showDesktop() {
  if (!desktop_) return;
  applyCrtcConfig(connection_, *desktop_);
  desktop_.reset();
  watchdog_->allWell();
  watchdogs_->giveBack(std::move(watchdog_));
  if (emergency_) dd::unregisterDisplayRestore(*emergency_);
  emergency_.reset();
}

void ModeSwitch::reapply() {
  if (testMode_ != XCB_NONE) show(testMode_);
}

void ModeSwitch::restore() {
  testMode_ = XCB_NONE;
  showDesktop();
}

bool ModeSwitch::showsTestMode() {
  return testMode_ == XCB_NONE || shownMode(connection_, output_.crtc) == testMode_;
}

}  // namespace x11
