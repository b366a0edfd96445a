// A small process of its own that puts the desktop's configuration back if the program dies while a test
// mode is shown: the X server keeps the mode of a client killed outright (SIGKILL, a crash), so no code of
// the dying program could do it. The process is valdoro-watchdog, from the program's own folder.
#pragma once

#include <sys/types.h>

#include "display_driver/x11/mode_set.h"

namespace x11 {

class ModeWatchdog {
 public:
  // Starts the watching process, which keeps `desktop`; throws DirectDrawError when it cannot be started
  // or cannot reach the display.
  explicit ModeWatchdog(const CrtcConfig& desktop);
  // Tells the process the desktop is back, and waits the moment it takes to end.
  ~ModeWatchdog();
  ModeWatchdog(const ModeWatchdog&) = delete;
  ModeWatchdog& operator=(const ModeWatchdog&) = delete;

  // The mode about to be shown: the process restores only while the CRTC still shows this one. A process
  // that has died meanwhile is replaced first.
  void watch(xcb_randr_mode_t mode);

 private:
  void start();
  bool running();
  bool send(uint32_t value);
  // Closes the socket and reaps the process; its wait status.
  int end();

  CrtcConfig desktop_;
  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace x11
