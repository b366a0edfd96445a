// valdoro-watchdog: puts the desktop's mode back when valdoro dies during a test run.
#include "display_driver/x11/run/watchdog_process.h"

int main(int argc, char** /*argv*/) { return x11::runModeWatchdog(argc); }
