// Holding stderr while the toolkit connects, the start's alarm, and the one line of a failed connection,
// written by the same code from the main thread, an abort's handler and an exit's hook.
#include "main_window/toolkit_start.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <QByteArray>

#include "main_window/message_line.h"

namespace toolkit_start {

namespace {

constexpr unsigned kStartSeconds = 10;

// The lines are made beforehand, as the handlers may only write them and end.
QByteArray cannotOpenLine;  // "valdoro: cannot open the X display \":0\"", the reason and "\n" to follow
QByteArray noAnswerConnecting;
QByteArray noAnswerLater;  // once the display has answered, its set-up is not to blame
volatile std::sig_atomic_t displayAnswered = 0;
volatile std::sig_atomic_t startOver = 0;
QByteArray brokenLine;  // "valdoro: the X display \":0\" broke the connection during the start"

int realStderr = STDERR_FILENO;
int heldStderr = -1;

// Appends `text` to `line` (of `capacity` bytes) as far as it fits; returns the new length.
size_t append(char* line, size_t length, size_t capacity, const char* text, size_t size) {
  const size_t n = size < capacity - length ? size : capacity - length;
  std::memcpy(line + length, text, n);
  return length + n;
}

// Async-signal-safe: the line of a failed connection, with what libxcb or Xlib wrote on the held stderr
// folded into it (each run of white space one space, other control bytes as \xNN, cut after 300 bytes).
void writeCannotOpen() {
  static char line[1024];
  constexpr size_t kReasonBytes = 300;
  const auto prefixSize = static_cast<size_t>(cannotOpenLine.size());
  size_t length = append(line, 0, sizeof line - 8, cannotOpenLine.constData(), prefixSize);
  const size_t reasonEnd = length + kReasonBytes;
  bool any = false;
  bool space = false;
  bool cut = false;
  char buffer[512];
  off_t at = 0;
  ssize_t got = 0;
  while (!cut && heldStderr >= 0 && (got = ::pread(heldStderr, buffer, sizeof buffer, at)) > 0) {
    at += got;
    for (ssize_t i = 0; i < got && !cut; ++i) {
      const auto byte = static_cast<unsigned char>(buffer[i]);
      if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
        space = any;
        continue;
      }
      char piece[8];
      size_t size = 0;
      if (!any) piece[size++] = ':';
      if (!any || space) piece[size++] = ' ';
      if (byte < 0x20 || byte == 0x7F) {
        piece[size++] = '\\';
        piece[size++] = 'x';
        piece[size++] = "0123456789abcdef"[byte >> 4];
        piece[size++] = "0123456789abcdef"[byte & 15];
      } else {
        piece[size++] = static_cast<char>(byte);
      }
      any = true;
      space = false;
      cut = length + size > reasonEnd;
      if (!cut) length = append(line, length, sizeof line - 8, piece, size);
    }
  }
  if (cut) length = append(line, length, sizeof line, "...", 3);
  length = append(line, length, sizeof line, "\n", 1);
  [[maybe_unused]] const ssize_t written = ::write(realStderr, line, length);
}

// Xlib gives up on a server that answers out of order by aborting (after "[xcb] Unknown sequence number
// ..." on the held stderr), and on a broken connection by exiting.
void onAbortWhileConnecting(int) {
  writeCannotOpen();
  ::_exit(1);
}

void onExitWhileConnecting() {
  if (heldStderr >= 0) writeCannotOpen();
}

// The toolkit's connection has no time limit of its own: a server that accepts and never answers, or an
// XAUTHORITY that never ends (/dev/zero, a FIFO), would hold the start for good; so would a server that
// stops answering after that, while the program waits for its replies.
void onNoAnswer(int) {
  const QByteArray& line = displayAnswered != 0 ? noAnswerLater : noAnswerConnecting;
  [[maybe_unused]] const ssize_t written = ::write(realStderr, line.constData(), static_cast<size_t>(line.size()));
  ::_exit(1);
}

void holdStderr() {
  heldStderr = ::memfd_create("valdoro-stderr", MFD_CLOEXEC);
  const int saved = heldStderr < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0 && ::dup2(heldStderr, STDERR_FILENO) >= 0) realStderr = saved;
}

// Gives stderr back; what was written to it meanwhile.
QByteArray releaseStderr() {
  QByteArray held;
  if (realStderr != STDERR_FILENO) {
    ::dup2(realStderr, STDERR_FILENO);
    const int saved = realStderr;
    realStderr = STDERR_FILENO;  // before the close: the alarm's handler may write any time
    ::close(saved);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::pread(heldStderr, buffer, sizeof buffer, held.size())) > 0) held.append(buffer, got);
  }
  if (heldStderr >= 0) ::close(heldStderr);
  heldStderr = -1;
  return held;
}

}  // namespace

void begin(const QString& displayName) {
  cannotOpenLine = ("valdoro: cannot open the X display " + displayName).toUtf8();
  noAnswerLater = ("valdoro: the X display " + displayName + " did not answer within " +
                   QString::number(kStartSeconds) + " s").toUtf8();
  noAnswerConnecting = noAnswerLater + " (see DISPLAY and XAUTHORITY)\n";
  noAnswerLater += "\n";
  brokenLine = ("valdoro: the X display " + displayName + " broke the connection during the start").toUtf8();
  std::signal(SIGALRM, onNoAnswer);
  std::signal(SIGABRT, onAbortWhileConnecting);
  std::atexit(onExitWhileConnecting);
  holdStderr();
  ::alarm(kStartSeconds);
}

bool endOnBrokenConnection(const QString& toolkitMessage) {
  if (displayAnswered == 0 || startOver != 0 || !toolkitMessage.startsWith("The X11 connection broke")) return false;
  const QByteArray line = brokenLine + ": " + message::oneLine(toolkitMessage).toUtf8() + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
  ::_exit(1);
}

void sayCannotOpen() {
  ::alarm(0);
  writeCannotOpen();
  releaseStderr();
}

void connected() {
  std::signal(SIGABRT, SIG_DFL);
  displayAnswered = 1;
  const QByteArray held = releaseStderr();
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, held.constData(), static_cast<size_t>(held.size()));
}

void over() {
  ::alarm(0);
  startOver = 1;
  struct sigaction term {};
  if (::sigaction(SIGTERM, nullptr, &term) == 0) ::sigaction(SIGALRM, &term, nullptr);
}

}  // namespace toolkit_start
