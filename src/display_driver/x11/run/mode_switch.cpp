// Saving, changing and restoring the primary CRTC's mode, with the emergency restore kept registered
// for exactly as long as the desktop's mode is not shown.
#include "display_driver/x11/run/mode_switch.h"

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "display_driver/dd_error.h"
#include "display_driver/display_hold.h"
#include "display_driver/x11/base/private_connection.h"

namespace x11 {

namespace {

// How the emergency paths put the desktop back. On Xorg a fresh connection, because they run when the
// toolkit's may be unusable. On Xwayland only the connection that set the mode can end its emulation: the
// toolkit's while it works; a broken one counts as gone, and Xwayland drops a gone client's mode itself.
std::function<void()> emergencyRestore(const Connection& toolkit, const CrtcConfig& desktop, xcb_randr_mode_t shown) {
  if (desktop.xwayland) {
    return [toolkit, desktop, shown] {
      if (xcb_connection_has_error(toolkit.xcb) != 0) return;
      applyCrtcConfig(toolkit, desktop, shown);
      xcb_flush(toolkit.xcb);
    };
  }
  return [desktop, shown] {
    PrivateConnection own(toolkitDisplay().c_str());
    applyCrtcConfig(own.connection(), desktop, shown);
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

// The watchdog has the desktop and the mode before the mode is set; the desktop is read once per run. The
// emergency restore knows the mode too, as another one on the CRTC is another program's to keep.
void ModeSwitch::show(xcb_randr_mode_t mode) {
  if (desktop_) {
    watchdog_->watch(*desktop_, mode);
  } else {
    const ScreenSize screen = watchedScreen_().value_or(setupScreen(connection_));
    const CrtcConfig desktop = readCrtcConfig(connection_, output_, screen);
    std::unique_ptr<ModeWatchdog> watchdog = watchdogs_->take();
    watchdog->watch(desktop, mode);
    watchdog_ = std::move(watchdog);
    desktop_ = desktop;
  }
  // The new one first: the display stays held throughout (see display_hold.h).
  const dd::RestoreId next = dd::registerDisplayRestore(emergencyRestore(connection_, *desktop_, mode));
  if (emergency_) dd::unregisterDisplayRestore(*emergency_);
  emergency_ = next;
  setCrtcMode(connection_, output_, mode, *desktop_);
}

void ModeSwitch::showDesktop() {
  if (!desktop_) return;
  const std::string standIn = applyCrtcConfig(connection_, *desktop_, testMode_);
  if (!standIn.empty()) {
    // Written once the keyboard is given back too: the run still holds it here.
    dd::writeOutput(STDERR_FILENO, "valdoro: the desktop's mode " + desktop_->modeText + " of " + output_.name +
                                       " is gone; " + standIn + " shows instead\n");
  }
  desktop_.reset();
  watchdog_->allWell();
  watchdogs_->giveBack(std::move(watchdog_));
  if (emergency_) dd::unregisterDisplayRestore(*emergency_);
  emergency_.reset();
}

void ModeSwitch::reapply() {
  if (testMode_ != XCB_NONE) show(testMode_);
}

// The test mode is forgotten once the desktop is back: until then the restore needs it.
void ModeSwitch::restore() {
  showDesktop();
  testMode_ = XCB_NONE;
}

bool ModeSwitch::showsTestMode() {
  return testMode_ == XCB_NONE || shownMode(connection_, output_.crtc) == testMode_;
}

}  // namespace x11
