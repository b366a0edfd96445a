// The mode watchdog process's work: the program's own executable, started again by it in this role before
// it first shows a test mode, and kept until it ends. Over its socket (descriptor 3) it learns each run's
// desktop configuration with the mode the program shows, and that all is well once the desktop is back.
// End of file means the program has gone: if it went during a run and the CRTC still shows the last mode, the watchdog puts the desktop
// back, since the X server keeps the mode of a client killed outright. xcb only, with the driver's own
// restore code.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "display_driver/x11/run/watchdog_process.h"

#include "display_driver/dd_error.h"
#include "display_driver/x11/run/watchdog_protocol.h"
#include "display_driver/x11/base/private_connection.h"

namespace {

// Reads one record into `message`; false when the program has gone (or sent something not of ours).
bool readMessage(x11::WatchdogMessage& message) {
  char packet[sizeof(x11::WatchdogRecord) + 1];  // one byte more shows a longer packet
  ssize_t n = 0;
  do {
    n = ::recv(x11::kWatchdogSocket, packet, sizeof packet, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  const auto read = x11::readWatchdogRecord(std::string_view(packet, static_cast<size_t>(n)));
  if (!read) return false;
  message = *read;
  return true;
}

// Follows the program until it goes; what it last told then. Ends the process when the display goes first.
x11::WatchdogMessage followTheProgram(xcb_connection_t* xcb) {
  x11::WatchdogMessage last;
  for (;;) {
    pollfd fds[2] = {{x11::kWatchdogSocket, POLLIN, 0}, {xcb_get_file_descriptor(xcb), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return last;
    }
    if (fds[1].revents != 0) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) std::free(event);
      // Without the display there is nothing to watch or to put back, and the program starts no other watchdog.
      if (xcb_connection_has_error(xcb) != 0) std::exit(x11::kWatchdogDisplayGone);
    }
    if (fds[0].revents != 0 && !readMessage(last)) return last;
  }
}

}  // namespace

namespace x11 {

bool isWatchdogRole(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], kWatchdogRole) == 0; }

int runModeWatchdog() {
  // A Ctrl-C in the program's terminal, or the terminal closing, ends the program; the watchdog stays for it.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  // A watchdog stopped (SIGSTOP, a debugger) when the program ends is woken by the kernel as it ends, so
  // that it sees the socket closed and ends too, instead of staying behind stopped for good. A program that
  // ended before this line left the watchdog running, and the socket closed.
  ::prctl(PR_SET_PDEATHSIG, SIGCONT);
  // Started through /proc/self/exe, ps and top would call it "exe".
  ::prctl(PR_SET_NAME, x11::kWatchdogName);
  struct stat descriptor {};
  if (::fstat(kWatchdogSocket, &descriptor) != 0 || !S_ISSOCK(descriptor.st_mode)) {
    std::fprintf(stderr, "valdoro: %s is the program's own mode watchdog, started by it with a socket as "
                 "descriptor %d\n", kWatchdogRole, kWatchdogSocket);
    return 2;
  }
  try {
    // Connected before the first test mode is shown, so that the program knows a restore could reach the display.
    // The program gives the watchdog the display it uses as DISPLAY.
    x11::PrivateConnection own(std::getenv("DISPLAY"));
    // A program killed before this answer reaches it may have told us its run already: the record still
    // waits in the socket, and is followed as if the program had gone just after the answer.
    const uint32_t ready = x11::kWatchdogReady;
    [[maybe_unused]] const ssize_t sent = ::send(x11::kWatchdogSocket, &ready, sizeof ready, MSG_NOSIGNAL);
    const x11::WatchdogMessage last = followTheProgram(own.xcb());
    if (!last.desktop) return 0;
    // Another mode means someone chose it after the program went; it is theirs to keep.
    if (x11::shownMode(own.connection(), last.desktop->crtc) == last.shown) {
      x11::applyCrtcConfig(own.connection(), *last.desktop, last.shown);
    }
    xcb_flush(own.xcb());
  } catch (const dd::DirectDrawError& e) {
    std::fprintf(stderr, "%s: %s\n", x11::kWatchdogName, e.what());
    return 1;
  }
  return 0;
}

}  // namespace x11
