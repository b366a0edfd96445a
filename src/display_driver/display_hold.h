// What of the display a test run holds (our keyboard grab, a test mode shown), and the program's output
// kept back meanwhile: a write to a terminal whose output is paused (Ctrl+S) or to a full pipe waits, and
// it must never wait while the user has neither the keyboard nor the desktop's mode.
#pragma once

#include <string_view>

namespace dd {

// Whether a run holds the display now. Safe in a signal handler.
bool displayHeld() noexcept;

// One hold on the display for as long as it lives: a keyboard grab; the emergency restore counts each test
// mode shown. When the last one ends, the output that waited is written.
class DisplayHold {
 public:
  DisplayHold();
  ~DisplayHold();
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;
};

// The same, for holds whose life is not one object's.
void takeDisplayHold() noexcept;
void releaseDisplayHold() noexcept;

// Writes `bytes` on `fd` (standard output or error) whole: at once while nothing holds the display, else as
// soon as nothing does. False, with errno, when a write at once failed.
bool writeOutput(int fd, std::string_view bytes);

// Whether the program waits in such a write now; nothing of the display is held then, so a terminating
// signal may end it on the spot. Safe in a signal handler.
bool waitingOnOutput() noexcept;

}  // namespace dd
