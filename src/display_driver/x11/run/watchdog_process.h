// The mode watchdog process's entry point (no X header behind it), for the program that is the watchdog.
#pragma once

namespace x11 {

// Follows the program over descriptor 3 until it goes, and puts the desktop back if it went during a run;
// the process's exit status. `argc` is the process's own: the watchdog takes no arguments.
int runModeWatchdog(int argc);

}  // namespace x11
