// valdoro-watchdog: the process the program starts beside itself before it shows a test mode. It keeps
// the desktop's configuration (its arguments) and the other end of a socket (descriptor 3); it reads the
// mode ids the program shows, and a 0 means all is well and it ends. End of file means the program has
// gone without restoring, and if the CRTC still shows the last mode it puts the desktop back: the X server
// keeps the mode of a client killed outright. xcb only, with the driver's own restore code.
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "display_driver/dd_error.h"
#include "display_driver/x11/mode_watchdog_arguments.h"
#include "display_driver/x11/private_connection.h"

namespace {

// The last mode the program said it shows when it went away, or kWatchdogAllWell when it said all is well.
uint32_t waitForTheProgram() {
  uint32_t shown = x11::kWatchdogAllWell;
  for (;;) {
    uint32_t value = 0;
    const ssize_t n = ::recv(x11::kWatchdogSocket, &value, sizeof value, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof value)) return shown;
    if (value == x11::kWatchdogAllWell) return x11::kWatchdogAllWell;
    shown = value;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A Ctrl-C in the program's terminal, or the terminal closing, ends the program; the watchdog stays for it.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  const std::optional<x11::CrtcConfig> desktop =
      x11::parseWatchdogArguments(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!desktop) {
    std::fprintf(stderr, "usage: valdoro-watchdog CRTC MODE X Y ROTATION WIDTH HEIGHT MMWIDTH MMHEIGHT OUTPUT...\n"
                         "  (started by valdoro, with its socket as descriptor 3)\n");
    return 2;
  }
  try {
    // Connected before the test mode is shown, so that the program knows a restore could reach the display.
    x11::PrivateConnection own;
    x11::crtcRect(own.connection(), desktop->crtc);
    const uint32_t ready = x11::kWatchdogReady;
    if (::send(x11::kWatchdogSocket, &ready, sizeof ready, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof ready)) {
      return 1;
    }
    const uint32_t shown = waitForTheProgram();
    if (shown == x11::kWatchdogAllWell) return 0;
    xcb_randr_mode_t now = XCB_NONE;
    x11::crtcRect(own.connection(), desktop->crtc, &now);
    // Another mode means someone chose it after the program went; it is theirs to keep.
    if (now == shown) x11::applyCrtcConfig(own.connection(), *desktop);
    xcb_flush(own.xcb());
  } catch (const dd::DirectDrawError& e) {
    std::fprintf(stderr, "valdoro-watchdog: %s\n", e.what());
    return 1;
  }
  return 0;
}
