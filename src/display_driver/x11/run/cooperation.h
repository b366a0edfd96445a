// A driver's cooperative level: normal, or exclusive with the screen held for one window; given up while
// another program has the focus (the desktop's mode back) and taken again when the window has it again.
// The test of the level asks the server nothing until an event (or a change of our own) says something changed.
#pragma once

#include <functional>
#include <memory>

#include "display_driver/directdraw.h"
#include "display_driver/stop_signals.h"
#include "display_driver/x11/run/exclusive.h"
#include "display_driver/x11/run/mode_switch.h"
#include "display_driver/x11/run/run_hold.h"

namespace x11 {

class Cooperation {
 public:
  // `loseSurfaces` runs whenever the driver's surfaces stop showing what they held.
  Cooperation(const Connection& connection, const PrimaryOutput& output, ModeSwitch& modes,
              std::function<void()> loseSurfaces);
  ~Cooperation();
  Cooperation(const Cooperation&) = delete;
  Cooperation& operator=(const Cooperation&) = delete;

  void setLevel(dd::WindowHandle window, int32_t flags);
  // Keeps the window over the output after the output's mode has changed.
  void modeChanged();
  // DD_OK while the exclusive window holds the screen; switches away and back as the focus moves.
  int32_t test();

  // The screen as the exclusive window's events tell it; nothing at the normal level.
  std::optional<ScreenSize> watchedScreen() {
    return exclusive_ ? std::optional<ScreenSize>(exclusive_->screenSize()) : std::nullopt;
  }

  bool exclusive() const { return exclusive_ != nullptr; }
  bool away() const { return away_; }
  dd::WindowHandle window() const { return window_; }

 private:
  ScreenRect coveredRect() const;
  void stepAside();
  bool comeBack();
  bool showsTestMode();
  void stepAsideForStop();
  void continuedAfterStop();
  int32_t comeBackAfterStop();

  const Connection& connection_;
  const PrimaryOutput& output_;
  ModeSwitch& modes_;
  std::function<void()> loseSurfaces_;
  dd::WindowHandle window_ = 0;
  std::unique_ptr<RunHold> hold_;  // while exclusive_ is held
  std::unique_ptr<ExclusiveWindow> exclusive_;
  bool away_ = false;
  bool focusLeft_ = false;  // since stepping aside, the focus has been somewhere else
  bool modeKnown_ = false;  // `testModeShown_` holds since the last mode change we made or RandR reported
  bool testModeShown_ = false;
  // While the level is exclusive: a stop of the process (Ctrl+Z) steps aside first, and once it is continued
  // the run comes back as soon as the caller has heard that the level was lost.
  std::unique_ptr<dd::StopHandling> stopHandling_;
  bool steppedAsideForStop_ = false;
  bool backAfterStop_ = false;  // continued: come back at the next test
  bool lossTold_ = false;       // the caller has had DDERR_NOEXCLUSIVEMODE since the stop
};

}  // namespace x11
