// The stop signals' handler, the socket that wakes the event loop for them, and the runs' steps.
#include "display_driver/stop_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <QSocketNotifier>

#include "display_driver/display_hold.h"

namespace dd {

namespace {

struct Steps {
  std::function<void()> giveBack;
  std::function<void()> continued;
};

struct Registry {
  std::mutex lock;
  uint64_t next = 1;
  std::map<uint64_t, Steps> runs;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Every run's step of one kind; an error in one keeps no other from giving the display back.
void takeEach(std::function<void()> Steps::*step) {
  std::map<uint64_t, Steps> runs;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    runs = r.runs;
  }
  for (auto& [id, steps] : runs) {
    try {
      if (steps.*step) (steps.*step)();
    } catch (...) {
      // The process stops (or goes on) all the same: the user asked for it.
    }
  }
}

int stopSocket[2] = {-1, -1};

// Stops the process with the signal's default action, as if it had not been caught, and catches it again
// once continued. Only calls that are safe in a signal handler.
void stopNow(int number) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ours {};
  ::sigaction(number, &byDefault, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigset_t before;
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  ::raise(number);  // the process stops here until SIGCONT
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(number, &ours, nullptr);
}

// Runs in any thread: errno is left as it was, and the send never waits (one waiting byte is enough).
void onStop(int number) {
  const int interrupted = errno;
  if (displayHeld()) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t sent = ::send(stopSocket[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else {
    stopNow(number);
  }
  errno = interrupted;
}

// On the event loop: the display given back, the stop, and the runs told it goes on. Stops asked for
// meanwhile are one stop.
void stopFromTheLoop() {
  char byte = 0;
  char more = 0;
  if (::recv(stopSocket[0], &byte, 1, MSG_DONTWAIT) != 1) return;
  while (::recv(stopSocket[0], &more, 1, MSG_DONTWAIT) == 1) {
  }
  takeEach(&Steps::giveBack);
  stopNow(byte);
  takeEach(&Steps::continued);
}

}  // namespace

StopHandling::StopHandling(std::function<void()> giveBack, std::function<void()> continued) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  id_ = r.next++;
  r.runs.emplace(id_, Steps{std::move(giveBack), std::move(continued)});
}

StopHandling::~StopHandling() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.runs.erase(id_);
}

void stepAsideOnStops(QObject* owner) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, stopSocket) != 0) {
    // Left at their default, the stop signals still stop the program, keyboard grab and all.
    std::fprintf(stderr, "valdoro: no socket for TSTP, TTIN and TTOU (socketpair: %s): a stop during a test would "
                 "keep its mode and the keyboard\n", std::strerror(errno));
    return;
  }
  auto* notifier = new QSocketNotifier(stopSocket[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { stopFromTheLoop(); });
  struct sigaction action {};
  action.sa_handler = onStop;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace dd
