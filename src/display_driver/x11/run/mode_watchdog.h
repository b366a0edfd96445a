// A small process of its own that puts the desktop's configuration back if the program dies while a test
// mode is shown: the X server keeps the mode of a client killed outright (SIGKILL, a crash), so no code of
// the dying program could do it. The process is the program's own executable (/proc/self/exe) started
// again in its watchdog role (see isWatchdogRole), so that a copied program needs nothing beside it and
// both ends of the protocol come from one build; one is started before the first test mode and kept,
// idle, from one run to the next. During a run a process that ends is replaced at once; between runs it is
// reaped as the event loop sees its socket close, and the next run starts another.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "display_driver/x11/modes/mode_set.h"
#include "display_driver/x11/run/watchdog_protocol.h"

class QSocketNotifier;

namespace x11 {

class ModeWatchdog {
 public:
  ModeWatchdog() = default;
  // Closes the socket, which ends the process (restoring first if it watches a mode), and reaps it.
  ~ModeWatchdog();
  ModeWatchdog(const ModeWatchdog&) = delete;
  ModeWatchdog& operator=(const ModeWatchdog&) = delete;

  // Starts the process, when none runs, without waiting for it: it is ready by the time a mode is shown.
  void prepare();
  // The desktop to put back and the mode about to be shown: the process restores only while the CRTC still
  // shows this one. Returns once the process has them and is connected to the display; a process that has
  // died meanwhile is replaced first, and one that dies from now on is replaced as soon as the event loop
  // sees its socket close. Where none can be started the test goes ahead unwatched: standard error says
  // so, once.
  void watch(const CrtcConfig& desktop, xcb_randr_mode_t mode);
  // The desktop is back: nothing to put back, nor a process to replace, until the next `watch`; one that
  // ends meanwhile is reaped.
  void allWell();

 private:
  void tellAndFollow();
  void tell(const WatchdogRecord& record);
  void follow();
  void readable();
  void replace();
  void start();
  void awaitReady();
  bool running();
  bool send(const WatchdogRecord& record);
  // Closes the socket and reaps the process; its wait status.
  int end();

  int socket_ = -1;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool saidUnwatched_ = false;
  std::optional<WatchdogRecord> watched_;  // the run's record, told again to a replacement
  std::unique_ptr<QSocketNotifier> ended_;  // on socket_ while a process runs
};

// The watchdog kept between test runs, lent to one run at a time.
class WatchdogKeeper {
 public:
  // Starts a process now, when none is kept, so that it is ready by the time the first mode is shown.
  void prepare();
  // The kept watchdog, else a new one.
  std::unique_ptr<ModeWatchdog> take();
  // A run's watchdog, once the desktop is back, for the next run.
  void giveBack(std::unique_ptr<ModeWatchdog> watchdog);

 private:
  std::unique_ptr<ModeWatchdog> idle_;
};

}  // namespace x11
