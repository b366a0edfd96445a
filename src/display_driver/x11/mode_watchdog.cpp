// The watchdog: a forked child holding the saved configuration and one end of a socket pair. It reads the
// mode ids the driver shows; a 0 means all is well and it exits; end of file means the program has gone,
// and if the CRTC still shows the last mode it restores the desktop on a connection of its own.
#include "display_driver/x11/mode_watchdog.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "display_driver/directdraw.h"
#include "display_driver/x11/private_connection.h"

namespace x11 {

namespace {

constexpr uint32_t kAllWell = 0;

[[noreturn]] void watchOver(int socket, const CrtcConfig& desktop) {
  uint32_t shown = kAllWell;
  for (;;) {
    uint32_t value = 0;
    const ssize_t n = ::recv(socket, &value, sizeof value, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof value)) break;
    if (value == kAllWell) ::_exit(0);
    shown = value;
  }
  try {
    PrivateConnection own;
    xcb_randr_mode_t now = XCB_NONE;
    crtcRect(own.connection(), desktop.crtc, &now);
    if (now == shown) applyCrtcConfig(own.connection(), desktop);
    xcb_flush(own.xcb());
  } catch (...) {
    // Nobody is left to tell; the desktop stays as the dead program left it.
  }
  ::_exit(0);
}

}  // namespace

ModeWatchdog::ModeWatchdog(const CrtcConfig& desktop) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw dd::DirectDrawError(dd::DDERR_GENERIC, "SetDisplayMode: no socket for the mode watchdog");
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw dd::DirectDrawError(dd::DDERR_GENERIC, "SetDisplayMode: the mode watchdog cannot be started");
  }
  if (pid_ == 0) {
    // Its own session, so the terminal's Ctrl-C does not end it with the program; and none of the program's
    // descriptors, so the program's X connection closes when the program dies.
    ::setsid();
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::dup2(ends[1], 3);
    ::close_range(4, ~0U, 0);
    watchOver(3, desktop);
  }
  ::close(ends[1]);
  socket_ = ends[0];
}

ModeWatchdog::~ModeWatchdog() {
  const uint32_t value = kAllWell;
  ::send(socket_, &value, sizeof value, MSG_NOSIGNAL);
  ::close(socket_);
  // It exits as soon as it reads the 0; it is not waited for longer than that takes.
  for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ModeWatchdog::watch(xcb_randr_mode_t mode) {
  const uint32_t value = mode;
  ::send(socket_, &value, sizeof value, MSG_NOSIGNAL);
}

}  // namespace x11
