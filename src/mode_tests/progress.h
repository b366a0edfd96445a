// --test's progress on a terminal: one line of stderr, rewritten in place ("mode 3 of 25, 1024x768@75,
// 1:12 left") and cleared at the end. Nothing at all when stderr is not a terminal. Its writes never wait:
// the terminal is opened a second time without blocking, and a write the terminal cannot take now is skipped,
// so that a stopped terminal cannot hold the program while it has the keyboard and the mode; nor is it
// written while the program is in the terminal's background, where a write could stop it.
#pragma once

#include <QString>

namespace measure {

class ProgressLine {
 public:
  // `fd` is stderr's; a descriptor that is not a terminal shows nothing.
  explicit ProgressLine(int fd);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return fd_ >= 0; }
  // Mode `index` (from 1) of `count`, named `mode`, with `secondsLeft` left for all of them.
  void show(int index, int count, const QString& mode, double secondsLeft);
  // Wipes the line, so that what follows starts at the line's beginning.
  void clear();

 private:
  void write(const QByteArray& bytes);
  int fd_ = -1;
  bool dirty_ = false;
};

// "mode 3 of 25, 1024x768@75, 1:12 left" (minutes and seconds; hours beyond an hour).
QString progressText(int index, int count, const QString& mode, double secondsLeft);

}  // namespace measure
