// A display driver that plays a script instead of talking to a display: the window tests give it
// to frmMain to choose modes and capabilities, make any call fail, and read back every call made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display_driver/directdraw.h"

namespace scripted {

struct Mode {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  double refreshHz = 60;
  bool preferred = false;  // one of the output's preferred modes
  std::string monitor{};   // the monitor's word on it (GetRates)
  bool operator==(const Mode&) const = default;
};

// What the scripted display has and does; shared by every object made from one root.
struct Script {
  std::vector<Mode> modes;
  dd::DDCAPS hardware;
  dd::DDCAPS software;
  // Answers of TestCooperativeLevel, one per call; once used up it answers DD_OK. An answer followed by
  // another posts an event, as the change would bring one.
  std::vector<int32_t> cooperativeAnswers;
  // A call named here fails with `failCode` on its n-th time (1 = the first, 0 = every time).
  std::map<std::string, int> failOn;
  int32_t failCode = dd::DDERR_GENERIC;
  // Every call made, in order, as "Name" or "Name args".
  std::vector<std::string> calls;
  // Counts of each call so far.
  std::map<std::string, int> counts;
  // Runs after each recorded call (a test can act in the middle of a run, e.g. press a key).
  std::function<void(const std::string& call)> onCall;
  // The mode the scripted screen shows now, and the desktop's.
  Mode current{1920, 1080, 32};
  Mode desktop{1920, 1080, 32};
  // The stamps of the last flip's completion, and how far each flip moves them on.
  dd::FlipStamp lastFlip;
  dd::FlipStamp flipStep{16667, 1};
  // How each flip reaches the screen, and what paces the flips.
  dd::PresentMode flipMode = dd::PresentMode::Flip;
  dd::PresentClock clock = dd::PresentClock::Display;
  // The name GetOutputName gives.
  std::string outputName = "SCRIPTED-1";
  // What GetMonitor says.
  dd::MonitorInfo monitor;
  // What IsModeEmulated says: a Wayland desktop's Xwayland.
  bool modeEmulated = false;
  // The window of the last SetCooperativeLevel that worked.
  dd::WindowHandle boundWindow = 0;
  // Surfaces made and still alive (weak), to check that a new run replaces the old ones.
  std::vector<std::weak_ptr<dd::DirectDrawSurface7>> surfaces;
  std::vector<std::weak_ptr<dd::DirectDraw7>> drivers;

  // Records the call and throws when the script says it fails.
  void call(const std::string& name, const std::string& args = {});
  int count(const std::string& name) const;
  bool called(const std::string& nameAndArgs) const;
};

// The root object: each DirectDrawCreate gives a new driver object on the same script.
std::shared_ptr<dd::DirectX7> makeDirectX7(std::shared_ptr<Script> script);

}  // namespace scripted
