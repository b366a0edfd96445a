// What the tests against a private X server share: a shell command's output, matching it, and the
// display configuration as xrandr and the server show it to any other client.
#include "support/xserver_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <signal.h>

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QRegularExpression>

#include <xcb/xcb.h>

namespace xserver {

// The command goes through the shell, and its exit status is dropped: a command that fails or
// cannot be started gives whatever it printed, possibly nothing. Callers see this as a pattern
// that does not match.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// No multiline option is set, so ^ and $ stand for the ends of the whole text. Callers therefore
// pass one line at a time or write \n in the pattern.
QRegularExpressionMatch match(const std::string& text, const std::string& pattern) {
  return QRegularExpression(QString::fromStdString(pattern)).match(QString::fromStdString(text));
}

// The pattern needs a capturing group; text that matches outside the group is not returned.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  const QRegularExpressionMatch m = match(text, pattern);
  return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

std::string screenSize() { return firstMatch(run("xrandr --current"), "current (\\d+ x \\d+)"); }

// The leading \n ties the name to the start of a line. The first line of xrandr's output describes
// the screen, so an output's line has a line break before it.
std::string primaryOutputName() { return firstMatch(run("xrandr --current"), "\\n(\\S+) connected primary"); }

std::string primaryOutputLine() {
  return firstMatch(run("xrandr --verbose"), "\\n(\\S+ connected primary [^\\n]*)");
}

// Opens its own connection to the server named by DISPLAY and looks at the first screen. The depth
// is copied out before the disconnect, because the setup data belongs to the connection. Depth 24
// gives 32, as its pixels are stored in 32 bits.
int32_t serverBitsPerPixel() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth;
  xcb_disconnect(c);
  return depth == 16 ? 16 : 32;
}

// Reads the output line by line, with the last output and its last mode as the state: a mode line
// belongs to the output above it, and the h: and v: lines to the mode above them. The emptiness
// checks guard back() against lines that come before any owner.
std::vector<XrandrOutput> xrandrOutputs() {
  std::vector<XrandrOutput> outputs;
  std::istringstream lines(run("xrandr --verbose"));
  std::string line;
  while (std::getline(lines, line)) {
    if (auto m = match(line, "^(\\S+) ((dis)?connected|unknown connection)(.*)$"); m.hasMatch()) {
      // Group 3 is the inner "dis", so the rest of the line is group 4. "DUMMY0 connected primary
      // 1920x1080+0+0" becomes the name "DUMMY0" and the line "connected primary 1920x1080+0+0".
      outputs.push_back({m.captured(1).toStdString(), (m.captured(2) + m.captured(4)).toStdString(), {}});
    } else if (auto mode = match(line, "^  (\\S+) \\(0x[0-9a-f]+\\) +[0-9.]+MHz(.*)$");
               mode.hasMatch() && !outputs.empty()) {
      XrandrMode entry;
      entry.name = mode.captured(1).toStdString();
      // All that follows the pixel clock is kept as one string, such as " +HSync +VSync *current
      // +preferred", for substring searches.
      entry.flags = mode.captured(2).toStdString();
      entry.current = entry.flags.find("*current") != std::string::npos;
      outputs.back().modes.push_back(entry);
    } else if (auto h = match(line, "^\\s+h: width\\s+(\\d+)"); h.hasMatch() && !outputs.empty() &&
                                                                  !outputs.back().modes.empty()) {
      // The size comes from the timing lines, not from the mode's name, which can be free text.
      outputs.back().modes.back().size.first = h.captured(1).toInt();
    } else if (auto v = match(line, "^\\s+v: height\\s+(\\d+).*clock\\s+([0-9.]+)Hz"); v.hasMatch() &&
                                                                                     !outputs.empty() &&
                                                                                     !outputs.back().modes.empty()) {
      outputs.back().modes.back().size.second = v.captured(1).toInt();
      outputs.back().modes.back().refresh = v.captured(2).toStdString();
    }
  }
  return outputs;
}

XrandrOutput xrandrOutput(const std::string& name) {
  for (XrandrOutput& o : xrandrOutputs()) {
    if (o.name == name) return o;
  }
  // This marks the test as failed but does not stop it; the caller goes on with an empty output,
  // for which xrandrSizes gives an empty list.
  ADD_FAILURE() << "xrandr shows no output " << name;
  return {};
}

std::vector<Size> xrandrSizes(const std::string& output, const std::vector<std::string>& without, bool turned) {
  std::vector<Size> sizes;
  for (const XrandrMode& m : xrandrOutput(output).modes) {
    bool skip = false;
    // Flags are compared as substrings, and one hit drops the mode. Its size can still be listed
    // through another mode that has none of these flags.
    for (const std::string& flag : without) skip = skip || m.flags.find(flag) != std::string::npos;
    const Size size = turned ? Size{m.size.second, m.size.first} : m.size;
    // Repeats are dropped after turning: 1920x1080 at 60 and at 50 Hz gives one entry, 1080x1920
    // when turned.
    if (!skip && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  return sizes;
}

pid_t testServerPid() {
  const char* pid = std::getenv("XORG_PID");
  // Text that is no number gives 0 too. Check for 0 before signalling, since kill with pid 0
  // reaches the caller's whole process group.
  return pid == nullptr ? 0 : static_cast<pid_t>(std::atoi(pid));
}

namespace {

// Restarts `quiet` at every event the application gets.
class QuietWatch : public QObject {
 public:
  // Holds the timer by reference, so the timer must outlive the watch.
  explicit QuietWatch(QTimer& quiet) : quiet_(quiet) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Timers are the wait's own, not the toolkit's.
    if (event->type() != QEvent::Timer) quiet_.start();
    // False passes the event on to its receiver; the watch only observes, and the toolkit must
    // still handle what arrives.
    return false;
  }

 private:
  QTimer& quiet_;
};

}  // namespace

void stopServer(pid_t server) {
  // Qt's reader thread hands the toolkit's events over in its own time, and handling one may bring more:
  // after a round trip, the event loop runs until no event has come for a while (two seconds at most).
  QGuiApplication::sync();
  QEventLoop loop;
  QTimer quiet;
  quiet.setSingleShot(true);
  quiet.setInterval(50);
  // Either timer ends the loop: this one after 50 ms without an event, the other after two seconds
  // in all. Without the second, a steady stream of events would restart the first for ever.
  QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer cap;
  cap.setSingleShot(true);
  QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
  cap.start(2000);
  QuietWatch watch(quiet);
  // Installed on the application object, the filter sees events for every object of the main
  // thread, not just those of one window.
  QCoreApplication::instance()->installEventFilter(&watch);
  // Started before the loop runs, so that the wait also ends when no event comes at all.
  quiet.start();
  loop.exec();
  QCoreApplication::instance()->removeEventFilter(&watch);
  ::kill(server, SIGSTOP);
}

}  // namespace xserver
