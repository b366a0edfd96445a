// The mode watchdog process's work: the process the program starts beside itself before it first shows a
// test mode, and keeps until it ends. Over its socket (descriptor 3) it learns each run's desktop configuration and the
// mode ids the program shows, and that all is well once the desktop is back. End of file means the program
// has gone: if it went during a run and the CRTC still shows the last mode, the watchdog puts the desktop
// back, since the X server keeps the mode of a client killed outright. xcb only, with the driver's own
// restore code.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "display_driver/x11/run/watchdog_process.h"

#include "display_driver/dd_error.h"
#include "display_driver/x11/run/watchdog_protocol.h"
#include "display_driver/x11/base/private_connection.h"

namespace {

// Reads exactly `size` bytes from the program; false at its end (or a broken socket).
bool readAll(void* into, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(x11::kWatchdogSocket, into, size, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

// What the program last told: the desktop of the run under way and the mode it shows, if any.
struct Watch {
  std::optional<x11::CrtcConfig> desktop;
  uint32_t shown = x11::kWatchdogAllWell;
};

// Reads one message into `watch`; false when the program has gone (or sent something not of ours).
bool readMessage(Watch& watch) {
  uint32_t head[2] = {};
  if (!readAll(head, sizeof head)) return false;
  switch (head[0]) {
    case x11::kWatchdogAllWell:
      watch = Watch{};
      return true;
    case x11::kWatchdogShows:
      watch.shown = head[1];
      return true;
    case x11::kWatchdogDesktop: {
      if (head[1] > x11::kWatchdogMaxDesktopBytes) return false;
      std::string text(head[1], '\0');
      if (!readAll(text.data(), text.size())) return false;
      watch.desktop = x11::parseWatchdogDesktop(text);
      watch.shown = x11::kWatchdogAllWell;
      return watch.desktop.has_value();
    }
    default:
      return false;
  }
}

// Follows the program until it goes; what it last told then. Ends the process when the display goes first.
Watch followTheProgram(xcb_connection_t* xcb) {
  Watch watch;
  for (;;) {
    pollfd fds[2] = {{x11::kWatchdogSocket, POLLIN, 0}, {xcb_get_file_descriptor(xcb), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return watch;
    }
    if (fds[1].revents != 0) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) std::free(event);
      // Without the display there is nothing to watch or to put back; the program starts another watchdog.
      if (xcb_connection_has_error(xcb) != 0) std::exit(1);
    }
    if (fds[0].revents != 0 && !readMessage(watch)) return watch;
  }
}

}  // namespace

namespace x11 {

int runModeWatchdog(int argc) {
  // A Ctrl-C in the program's terminal, or the terminal closing, ends the program; the watchdog stays for it.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  if (argc != 1) {
    std::fprintf(stderr, "usage: valdoro-watchdog   (started by valdoro, with its socket as descriptor 3)\n");
    return 2;
  }
  try {
    // Connected before the first test mode is shown, so that the program knows a restore could reach the display.
    // The program gives the watchdog the display it uses as DISPLAY.
    x11::PrivateConnection own(std::getenv("DISPLAY"));
    const uint32_t ready = x11::kWatchdogReady;
    if (::send(x11::kWatchdogSocket, &ready, sizeof ready, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof ready)) {
      return 1;
    }
    const Watch last = followTheProgram(own.xcb());
    if (!last.desktop || last.shown == x11::kWatchdogAllWell) return 0;
    // Another mode means someone chose it after the program went; it is theirs to keep.
    if (x11::shownMode(own.connection(), last.desktop->crtc) == last.shown) {
      x11::applyCrtcConfig(own.connection(), *last.desktop);
    }
    xcb_flush(own.xcb());
  } catch (const dd::DirectDrawError& e) {
    std::fprintf(stderr, "valdoro-watchdog: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace x11
