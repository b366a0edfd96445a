// Starting the mode watchdog process with posix_spawn (the program has threads; nothing of it runs in the
// child), telling it each run's desktop and mode, replacing it when it has died, and reaping it at the end.
#include "display_driver/x11/run/mode_watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <QSocketNotifier>

#include "display_driver/dd_error.h"
#include "display_driver/display_hold.h"
#include "display_driver/x11/run/watchdog_protocol.h"

namespace x11 {

namespace {

// The running executable itself, even once its file has been replaced or removed (a package upgrade).
constexpr const char* kSelf = "/proc/self/exe";
constexpr auto kReadyTimeout = std::chrono::seconds(5);
constexpr auto kEndTimeout = std::chrono::seconds(2);

[[noreturn]] void fail(const std::string& what) {
  throw dd::DirectDrawError(dd::DDERR_GENERIC, "SetDisplayMode/X11: " + what);
}

// Only what reaching the display needs, so that nothing (LD_PRELOAD, LD_LIBRARY_PATH, ...) changes what runs.
std::vector<std::string> helperEnvironment() {
  std::vector<std::string> environment{"DISPLAY=" + toolkitDisplay()};
  for (const char* name : {"XAUTHORITY", "HOME"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  for (std::string& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// posix_spawn's two records, set up for the watchdog: its socket as descriptor 3, /dev/null as standard
// input and output, the program's standard error for its messages, nothing else open; a session of its
// own (the terminal's signals do not reach it), no blocked signals and every handler at its default.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The first error number of the set-up; 0 when all of it went well.
  int prepare(int socket) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    for (const int result : {
             posix_spawn_file_actions_adddup2(&actions_, socket, kWatchdogSocket),
             posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
             posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
             posix_spawn_file_actions_addclosefrom_np(&actions_, kWatchdogSocket + 1),
             // No working folder kept busy, so the program's folder can be unmounted or removed meanwhile.
             posix_spawn_file_actions_addchdir_np(&actions_, "/"),
             posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
             posix_spawnattr_setsigmask(&attributes_, &none),
             posix_spawnattr_setsigdefault(&attributes_, &all),
         }) {
      if (result != 0) return result;
    }
    return 0;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// Waits for `socket` to have something to read (or its other end to close), for at most `timeout`.
bool awaitReadable(int socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{socket, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

std::string howItEnded(int status) {
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("it was killed by ") + strsignal(WTERMSIG(status));
  return "it stopped";
}

}  // namespace

ModeWatchdog::~ModeWatchdog() { end(); }

void ModeWatchdog::prepare() {
  if (running()) return;
  try {
    end();
    start();
  } catch (const dd::DirectDrawError&) {
    // `watch` starts it again, and says why it cannot.
  }
}

void ModeWatchdog::watch(const CrtcConfig& desktop, xcb_randr_mode_t mode) {
  watched_ = watchdogRecord({desktop, mode});
  tellAndFollow();
}

void ModeWatchdog::tellAndFollow() {
  try {
    if (!watched_) fail("the desktop has more outputs or CRTCs than the mode watchdog's record holds");
    tell(*watched_);
    follow();
  } catch (const dd::DirectDrawError& e) {
    if (!std::exchange(saidUnwatched_, true)) {
      dd::writeOutput(STDERR_FILENO, std::string("valdoro: ") + e.what() +
                                         "; the test goes ahead, but killed now the program would leave its mode on\n");
    }
  }
}

// To the running process, else to a new one.
void ModeWatchdog::tell(const WatchdogRecord& record) {
  if (running()) {
    awaitReady();
    if (send(record)) return;
  }
  end();
  start();
  // Sent before the answer is awaited: the record waits in the socket while the new process connects, so a
  // program killed meanwhile (a replacement starts in the middle of a run) still gets its mode back.
  const bool sent = send(record);
  awaitReady();
  if (!sent) fail("the mode watchdog ended as soon as it was started");
}

void ModeWatchdog::allWell() {
  watched_.reset();
  send(*watchdogRecord({}));
}

// The process writes nothing after its ready, so its end of the socket becomes readable only with the
// ready and as it ends.
void ModeWatchdog::follow() {
  if (!ended_) {
    ended_ = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
    QObject::connect(ended_.get(), &QSocketNotifier::activated, [this] { readable(); });
  }
  ended_->setSocket(socket_);
  ended_->setEnabled(true);
}

// During a run a process that ended is replaced; between runs it is reaped, and the next run starts another.
void ModeWatchdog::readable() {
  if (!ready_) {
    try {
      awaitReady();  // readable: it does not wait
      return;
    } catch (const dd::DirectDrawError&) {
      // Ended before its ready, and reaped; `watch` starts another and says why it cannot.
    }
  }
  if (watched_) {
    replace();
    return;
  }
  if (pid_ > 0) ::kill(pid_, SIGKILL);  // one that wrote out of turn goes too
  end();
}

void ModeWatchdog::replace() {
  // One that wrote out of turn is not ours to trust: it must not put the desktop back during the run.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  const int status = end();
  // The X server has ended (or dropped the watchdog): a new one could not connect, and the run ends anyway.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kWatchdogDisplayGone) return;
  tellAndFollow();
}

void ModeWatchdog::start() {
  int ends[2];
  // Packets, so that each record is read whole or not at all.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    fail(std::string("no socket for the mode watchdog (") + std::strerror(errno) + ")");
  }
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);
  // dup2 onto itself would keep the close-on-exec flag, and the watchdog would start without its socket.
  if (theirs.get() == kWatchdogSocket) theirs.reset(::fcntl(kWatchdogSocket, F_DUPFD_CLOEXEC, kWatchdogSocket + 1));
  if (theirs.get() < 0) fail(std::string("no socket for the mode watchdog (") + std::strerror(errno) + ")");

  std::vector<std::string> arguments{kWatchdogName, kWatchdogRole};
  std::vector<std::string> environment = helperEnvironment();
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(environment);
  SpawnSetup setup;
  int result = setup.prepare(theirs.get());
  pid_t pid = -1;
  if (result == 0) result = ::posix_spawn(&pid, kSelf, setup.actions(), setup.attributes(), argv.data(), envp.data());
  if (result != 0) fail(std::string("the mode watchdog cannot be started (") + std::strerror(result) + ")");
  theirs.reset(-1);
  pid_ = pid;
  socket_ = ours.release();
  ready_ = false;
  follow();
}

// The process says it is connected to the display once; until then no mode may be shown.
void ModeWatchdog::awaitReady() {
  if (ready_) return;
  const bool answered = awaitReadable(socket_, kReadyTimeout);
  uint32_t reply = 0;
  if (answered && ::recv(socket_, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) &&
      reply == kWatchdogReady) {
    ready_ = true;
    return;
  }
  if (!answered) ::kill(pid_, SIGKILL);
  const int status = end();
  fail("the mode watchdog did not start watching: " +
       (answered ? howItEnded(status) : "it did not answer within " + std::to_string(kReadyTimeout.count()) + " s"));
}

bool ModeWatchdog::running() {
  if (pid_ < 0) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  // Reaped now (or by nobody, when SIGCHLD is ignored): either way it is gone.
  pid_ = -1;
  return false;
}

bool ModeWatchdog::send(const WatchdogRecord& record) {
  if (socket_ < 0) return false;
  for (;;) {
    const ssize_t n = ::send(socket_, &record, sizeof record, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof record)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Our end shut tells the process to end; it closes its end only by ending, so once that shows waitpid
// returns at once. One that has not ended in time is killed: neither the program nor the next run waits on it.
int ModeWatchdog::end() {
  if (ended_) ended_->setEnabled(false);  // before its socket closes
  bool closed = socket_ < 0 || pid_ < 0;
  if (socket_ >= 0) ::shutdown(socket_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kEndTimeout;
  while (!closed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!awaitReadable(socket_, left)) break;
    char rest[16];
    const ssize_t n = ::recv(socket_, rest, sizeof rest, MSG_DONTWAIT);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ < 0) return 0;
  if (!closed) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ready_ = false;
  return status;
}

void WatchdogKeeper::prepare() {
  if (!idle_) idle_ = std::make_unique<ModeWatchdog>();
  idle_->prepare();
}

std::unique_ptr<ModeWatchdog> WatchdogKeeper::take() {
  return idle_ ? std::move(idle_) : std::make_unique<ModeWatchdog>();
}

void WatchdogKeeper::giveBack(std::unique_ptr<ModeWatchdog> watchdog) {
  if (!idle_) idle_ = std::move(watchdog);
}

}  // namespace x11
