// A driver's mode changes on the primary output: the desktop's configuration is saved before the first
// and comes back on request, when the driver goes, and on the program's emergency paths.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "display_driver/emergency_restore.h"
#include "display_driver/x11/modes/mode_set.h"
#include "display_driver/x11/run/mode_watchdog.h"

namespace x11 {

class ModeSwitch {
 public:
  // `watchdogs` keeps the watchdog process between the runs of every driver of the root object.
  // `watchedScreen` gives the screen as the exclusive window's events last told it (RandR tells its
  // millimetres nowhere else), nothing at the normal level: the toolkit connection's setup, as old as that
  // connection, stands in then.
  ModeSwitch(const Connection& connection, const PrimaryOutput& output, std::shared_ptr<WatchdogKeeper> watchdogs,
             std::function<std::optional<ScreenSize>()> watchedScreen);
  ~ModeSwitch();
  ModeSwitch(const ModeSwitch&) = delete;
  ModeSwitch& operator=(const ModeSwitch&) = delete;

  // Gets a watchdog process going, so that the first mode set need not wait for it to start.
  void prepare();
  // Shows the output's mode of this size (see findOutputMode for `refresh`); throws, leaving the mode
  // alone, when it has none.
  void set(ModeSize size, double refresh = 0);
  // Back to the desktop's configuration, unless another program has put a mode of its own on the CRTC
  // meanwhile (see restoreChange); one line on stderr names a mode that stands in for a deleted desktop mode.
  // The test mode is kept for `reapply`.
  void showDesktop();
  // The test mode again after `showDesktop`.
  void reapply();
  // Back to the desktop for good; harmless when nothing changed.
  void restore();

  // Whether the CRTC shows the test mode (true when none is set), as the toolkit's connection sees it: on
  // Xwayland only that connection sees the mode it set.
  bool showsTestMode();

 private:
  void show(xcb_randr_mode_t mode);

  const Connection& connection_;
  const PrimaryOutput& output_;
  std::function<std::optional<ScreenSize>()> watchedScreen_;
  std::optional<CrtcConfig> desktop_;  // saved before the first change, while it is not shown
  xcb_randr_mode_t testMode_ = XCB_NONE;
  std::optional<dd::RestoreId> emergency_;
  std::shared_ptr<WatchdogKeeper> watchdogs_;
  std::unique_ptr<ModeWatchdog> watchdog_;  // for a death no code of ours sees; lent by watchdogs_ while desktop_ is saved
};

}  // namespace x11
