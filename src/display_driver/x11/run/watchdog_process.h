// The mode watchdog process's entry points (no X header behind them): the role check and the watchdog's
// work, for the main of every program that shows test modes.
#pragma once

namespace x11 {

// Whether this process was started as the program's own mode watchdog (see ModeWatchdog). Every program
// that shows test modes asks first thing in main, before the toolkit starts:
//   if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
bool isWatchdogRole(int argc, char** argv);

// Follows the program over descriptor 3 until it goes, and puts the desktop back if it went during a run;
// the process's exit status.
int runModeWatchdog();

}  // namespace x11
