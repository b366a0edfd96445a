// Ctrl+Z (TSTP), and TTIN and TTOU, which stop a program of the terminal: a run that holds the display gives
// its keyboard and the desktop's mode back before the process stops, and takes them again once continued.
// A program stopped with the keyboard grabbed would leave the user no key to continue it with.
#pragma once

#include <cstdint>
#include <functional>

class QObject;

namespace dd {

// What a run holding the display does about a stop, for as long as it lives.
class StopHandling {
 public:
  // `giveBack` before the process stops; `continued` once it goes on (SIGCONT).
  StopHandling(std::function<void()> giveBack, std::function<void()> continued);
  ~StopHandling();
  StopHandling(const StopHandling&) = delete;
  StopHandling& operator=(const StopHandling&) = delete;

 private:
  uint64_t id_;
};

// Catches TSTP, TTIN and TTOU (those not ignored when the program started). While nothing holds the display
// (display_hold.h) the process stops at once, in the handler; else the event loop, woken, has every run
// give the display back, then stops the process with the signal's own default action, and once it is
// continued tells the runs.
void stepAsideOnStops(QObject* owner);

}  // namespace dd
