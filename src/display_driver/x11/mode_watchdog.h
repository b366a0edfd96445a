// A small process of its own that puts the desktop's configuration back if the program dies while a test
// mode is shown: the X server keeps the mode of a client killed outright (SIGKILL, a crash), so no code of
// the dying program could do it.
#pragma once

#include <sys/types.h>

#include "display_driver/x11/mode_set.h"

namespace x11 {

class ModeWatchdog {
 public:
  // Starts the watching process, which keeps `desktop`.
  explicit ModeWatchdog(const CrtcConfig& desktop);
  // Tells the process the desktop is back, so it ends without touching anything.
  ~ModeWatchdog();
  ModeWatchdog(const ModeWatchdog&) = delete;
  ModeWatchdog& operator=(const ModeWatchdog&) = delete;

  // The mode about to be shown: the process restores only while the CRTC still shows this one.
  void watch(xcb_randr_mode_t mode);

 private:
  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace x11
