// What the tests against a private X server share: a shell command's output, matching it, and the
// display configuration as xrandr and the server show it to any other client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QRegularExpressionMatch>

namespace xserver {

using Size = std::pair<int, int>;

// An id no client has made: the server answers a request naming it with Bad<Resource>.
constexpr uint32_t kNoSuchId = 0x3fffff1;

// The standard output of a shell command; its standard error goes to the test's.
std::string run(const std::string& command);

QRegularExpressionMatch match(const std::string& text, const std::string& pattern);
// The first group of `pattern` in `text`; empty when it does not match.
std::string firstMatch(const std::string& text, const std::string& pattern);

// "1920 x 1080": the screen's size.
std::string screenSize();
// "DUMMY0": the primary output's name.
std::string primaryOutputName();
// "DUMMY0 connected primary 1920x1080+0+0 (0x5e) normal ...": the primary output's line (mode id, place,
// rotation).
std::string primaryOutputLine();

// The private test server's process (XORG_PID, set by with-xorg.sh); 0 when the test runs elsewhere.
pid_t testServerPid();

// Stops the X server (SIGSTOP) once the toolkit has caught up with what it sent: Qt's handling of those
// events may ask the server something, which would wait for ever on a stopped server.
void stopServer(pid_t server);

// The bits per pixel the driver gives the server's modes: 16 at depth 16, else 32.
int32_t serverBitsPerPixel();

struct XrandrMode {
  std::string name;
  Size size;
  std::string refresh;  // as xrandr prints it: "60.00"
  std::string flags;
  bool current = false;
};

struct XrandrOutput {
  std::string name;
  std::string line;  // "connected primary 1920x1080+0+0 (0x5e) normal ..."
  std::vector<XrandrMode> modes;
};

// Every output and its mode lines as `xrandr --verbose` shows them.
std::vector<XrandrOutput> xrandrOutputs();
// The output of that name; a test failure when there is none.
XrandrOutput xrandrOutput(const std::string& name);
// The output's sizes, each once in order, leaving out the modes whose flags name `without`; `turned`
// swaps width and height (an output turned a quarter).
std::vector<Size> xrandrSizes(const std::string& output, const std::vector<std::string>& without = {},
                              bool turned = false);

}  // namespace xserver
