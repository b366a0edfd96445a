// The progress line: its text, and its writes to a terminal opened for it alone, without blocking.
#include "mode_tests/progress.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace measure {

ProgressLine::ProgressLine(int fd) {
  if (::isatty(fd) != 1) return;
  // A new open file description: its O_NONBLOCK is ours alone, not the shell's stderr's.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

ProgressLine::~ProgressLine() {
  clear();
  if (fd_ >= 0) ::close(fd_);
}

void ProgressLine::show(int index, int count, const QString& mode, double secondsLeft) {
  if (fd_ < 0) return;
  write(("\r\033[Kvaldoro --test: " + progressText(index, count, mode, secondsLeft)).toUtf8());
  dirty_ = true;
}

void ProgressLine::clear() {
  if (fd_ < 0 || !dirty_) return;
  write("\r\033[K");
  dirty_ = false;
}

void ProgressLine::write(const QByteArray& bytes) {
  // A program in the terminal's background is stopped by its write where the terminal says so (tostop).
  if (::tcgetpgrp(fd_) != ::getpgrp()) return;
  // A write cut short or refused (EAGAIN) is dropped: the next one starts with its own carriage return.
  [[maybe_unused]] const ssize_t written = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString progressText(int index, int count, const QString& mode, double secondsLeft) {
  const auto total = static_cast<long long>(std::ceil(std::max(0.0, secondsLeft)));
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  const QString two = QString("%1").arg(seconds, 2, 10, QChar('0'));
  const QString left = hours > 0 ? QString::number(hours) + ":" + QString("%1").arg(minutes, 2, 10, QChar('0')) + ":" + two
                                 : QString::number(minutes) + ":" + two;
  return "mode " + QString::number(index) + " of " + QString::number(count) + ", " + mode + ", " + left + " left";
}

}  // namespace measure
