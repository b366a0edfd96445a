// The mode watchdog process against a real X server, seen from /proc and xrandr: how it runs apart from
// the program (the program's own executable in its watchdog role), that one process serves every run and
// none is left after the last driver, that a killed watchdog is replaced and a killed program still gets
// the desktop back (in a later run too), and that where no watchdog can start the test mode still shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "support/xserver_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace xserver;

// The screen's size and the primary output's line (mode id, place, rotation), as xrandr shows them.
std::string displayState() { return "current " + screenSize() + " | " + primaryOutputLine(); }

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(5)) {
  const auto deadline = Clock::now() + bound;
  while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return condition();
}

// A process as /proc/PID/stat shows it.
struct Process {
  pid_t pid = 0;
  std::string name;  // at most 15 characters
  char state = '?';  // 'Z' for a zombie
  pid_t parent = 0;
  pid_t session = 0;
};

std::optional<Process> readProcess(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Process p;
  p.pid = pid;
  p.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  pid_t group = 0;
  rest >> p.state >> p.parent >> group >> p.session;
  return p;
}

std::vector<Process> childrenOf(pid_t parent) {
  std::vector<Process> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto p = readProcess(std::stoi(name)); p && p->parent == parent) children.push_back(*p);
  }
  return children;
}

std::vector<Process> watchdogsOf(pid_t parent) {
  std::vector<Process> found;
  for (const Process& p : childrenOf(parent)) {
    if (p.name == "vd-watchdog") found.push_back(p);
  }
  return found;
}

std::vector<Process> zombiesOf(pid_t parent) {
  std::vector<Process> found;
  for (const Process& p : childrenOf(parent)) {
    if (p.state == 'Z') found.push_back(p);
  }
  return found;
}

// Whether the process no longer runs: gone, or a zombie nobody has reaped yet.
bool hasEnded(pid_t pid) {
  const auto p = readProcess(pid);
  return !p || p->state == 'Z';
}

std::string names(const std::vector<Process>& processes) {
  std::string text;
  for (const Process& p : processes) text += std::to_string(p.pid) + " " + p.name + " " + p.state + "; ";
  return text;
}

std::string procLink(pid_t pid, const std::string& what) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/" + what, error).string();
}

std::set<int> openDescriptors(pid_t pid) {
  std::set<int> fds;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// A signal set line of /proc/PID/status ("SigIgn", "SigBlk") as its bits.
uint64_t signalSet(pid_t pid, const std::string& line) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string text;
  while (std::getline(file, text)) {
    if (text.rfind(line + ":", 0) == 0) return std::stoull(text.substr(line.size() + 1), nullptr, 16);
  }
  return ~0ULL;
}

uint64_t bit(int signal) { return 1ULL << (signal - 1); }

std::set<std::string> environmentNames(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  std::set<std::string> variables;
  std::string entry;
  while (std::getline(file, entry, '\0')) variables.insert(entry.substr(0, entry.find('=')));
  return variables;
}

std::string selfExecutable() { return fs::read_symlink("/proc/self/exe").string(); }

// The command line of a process, its words joined by spaces.
std::string commandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line;
  for (std::string word; std::getline(file, word, '\0');) line += (line.empty() ? "" : " ") + word;
  return line;
}

// This test program run again, in a process of its own, for one of the disabled cases below.
struct Rerun {
  FILE* pipe = nullptr;
  pid_t pid = 0;
  bool ended = false;  // its output reached its end
  std::string output;

  // Starts `executable` with only `test` selected and reads its output until a line starts with `until`,
  // or to its end when `until` is empty.
  Rerun(const std::string& executable, const std::string& test, const std::string& until) {
    pipe = ::popen(("exec '" + executable + "' --gtest_also_run_disabled_tests --gtest_filter=" + test +
                    " 2>&1 & echo $!")
                       .c_str(),
                   "r");
    if (pipe == nullptr) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, pipe) != nullptr) pid = std::atoi(line);
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      output += line;
      if (!until.empty() && std::string(line).rfind(until, 0) == 0) return;
    }
    ended = true;
  }
  ~Rerun() {
    if (pid > 0 && !ended) ::kill(pid, SIGKILL);
    if (pipe != nullptr) ::pclose(pipe);
  }
  Rerun(const Rerun&) = delete;
  Rerun& operator=(const Rerun&) = delete;

  // The first line of the output that starts with `start`; empty when there is none.
  std::string line(const std::string& start) const {
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
      if (text.rfind(start, 0) == 0) return text;
    }
    return {};
  }
};

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = displayState();
    ASSERT_FALSE(desktop.empty());
    display = x11::makeDirectX7()->DirectDrawCreate("");
  }
  void TearDown() override {
    display.reset();
    dd::restoreAllDisplayModes();
    EXPECT_EQ(displayState(), desktop) << "a test left the display changed";
  }

  std::string desktop;
  std::shared_ptr<dd::DirectDraw7> display;
};

TEST_F(Watchdog, RunsInASessionOfItsOwnWithOnlyItsSocketAndWhatReachingTheDisplayNeeds) {
  // Nothing of the program's environment beyond the display's own variables reaches the watchdog.
  ::setenv("LD_LIBRARY_PATH", "/nonexistent/valdoro-test", 0);
  ::setenv("VALDORO_TEST_MARKER", "1", 1);
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> watchdogs = watchdogsOf(::getpid());
  ASSERT_EQ(watchdogs.size(), 1u) << names(childrenOf(::getpid()));
  const pid_t pid = watchdogs[0].pid;

  EXPECT_EQ(procLink(pid, "exe"), selfExecutable()) << "not this program's own executable";
  EXPECT_EQ(commandLine(pid), "vd-watchdog --mode-watchdog");
  EXPECT_EQ(watchdogs[0].session, pid) << "not a session of its own";
  // 3 is its socket, 4 its own X connection; none of the program's descriptors (its X connection above all).
  EXPECT_EQ(openDescriptors(pid), (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(procLink(pid, "fd/0"), "/dev/null");
  EXPECT_EQ(procLink(pid, "fd/1"), "/dev/null");
  EXPECT_EQ(procLink(pid, "fd/3").rfind("socket:", 0), 0u) << procLink(pid, "fd/3");
  EXPECT_EQ(procLink(pid, "fd/4").rfind("socket:", 0), 0u) << procLink(pid, "fd/4");
  EXPECT_EQ(procLink(pid, "cwd"), "/");
  const uint64_t ignored = signalSet(pid, "SigIgn");
  EXPECT_NE(ignored & bit(SIGINT), 0u);
  EXPECT_NE(ignored & bit(SIGHUP), 0u);
  EXPECT_EQ(ignored & bit(SIGTERM), 0u);
  EXPECT_EQ(signalSet(pid, "SigBlk"), 0u);
  const std::set<std::string> environment = environmentNames(pid);
  EXPECT_TRUE(environment.count("DISPLAY"));
  for (const std::string& name : environment) {
    EXPECT_TRUE(name == "DISPLAY" || name == "XAUTHORITY" || name == "HOME") << name;
  }
  display->RestoreDisplayMode();
}

// One watchdog serves every run of the root object's drivers, waiting between runs however a run ended;
// it ends with the last of them, reaped at once.
TEST_F(Watchdog, OneWatchdogServesEveryRunAndEndsWithTheLastDriverLeavingNoZombie) {
  std::shared_ptr<dd::DirectX7> root = x11::makeDirectX7();
  display = root->DirectDrawCreate("");
  struct Case {
    const char* how;
    std::function<void(std::shared_ptr<dd::DirectDraw7>&)> end;
  };
  const std::vector<Case> cases{
      {"RestoreDisplayMode", [](std::shared_ptr<dd::DirectDraw7>& d) { d->RestoreDisplayMode(); }},
      {"the driver released", [](std::shared_ptr<dd::DirectDraw7>& d) { d.reset(); }},
      {"RestoreDisplayMode after two modes", [](std::shared_ptr<dd::DirectDraw7>& d) {
         d->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
         d->RestoreDisplayMode();
       }},
  };
  pid_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (!display) display = root->DirectDrawCreate("");
    display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
    const std::vector<Process> watchdogs = watchdogsOf(::getpid());
    ASSERT_EQ(watchdogs.size(), 1u) << names(childrenOf(::getpid()));
    if (kept != 0) {
      EXPECT_EQ(watchdogs[0].pid, kept) << "a new watchdog for this run";
    }
    kept = watchdogs[0].pid;
    c.end(display);
    EXPECT_EQ(displayState(), desktop);
    const std::vector<Process> waiting = watchdogsOf(::getpid());
    ASSERT_EQ(waiting.size(), 1u) << "the watchdog did not wait for the next run: " << names(childrenOf(::getpid()));
    EXPECT_EQ(waiting[0].pid, kept);
    EXPECT_TRUE(zombiesOf(::getpid()).empty()) << names(zombiesOf(::getpid()));
  }
  display.reset();
  root.reset();
  EXPECT_TRUE(watchdogsOf(::getpid()).empty()) << names(watchdogsOf(::getpid()));
  EXPECT_TRUE(zombiesOf(::getpid()).empty()) << names(zombiesOf(::getpid()));
  EXPECT_FALSE(readProcess(kept)) << "the watchdog was not reaped";
}

// Kills the program that runs `test` (which prints "holding, watchdog PID" once it holds 1024x768) and
// expects that watchdog to bring the desktop back and end.
void expectRestoredAfterKill(const std::string& test, const std::string& desktop) {
  pid_t watchdog = 0;
  {
    Rerun program(selfExecutable(), test, "holding");
    const std::string holding = program.line("holding, watchdog ");
    ASSERT_FALSE(holding.empty()) << program.output;
    watchdog = std::atoi(holding.substr(std::string("holding, watchdog ").size()).c_str());
    ASSERT_GT(watchdog, 0);
    ASSERT_EQ(screenSize(), "1024 x 768");
  }  // killed outright here
  EXPECT_TRUE(waitFor([&] { return displayState() == desktop; })) << displayState();
  EXPECT_TRUE(waitFor([&] { return hasEnded(watchdog); })) << "the watchdog stays after restoring";
}

// Run only by the next test, in a process of its own: a first run as the program makes it (a driver of
// its own, its mode restored), then a second run on a new driver, held until it is killed.
TEST_F(Watchdog, DISABLED_KeepsTheFirstRunsWatchdogForTheSecondAndHolds) {
  std::shared_ptr<dd::DirectX7> root = x11::makeDirectX7();
  std::shared_ptr<dd::DirectDraw7> run = root->DirectDrawCreate("");
  run->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> first = watchdogsOf(::getpid());
  ASSERT_EQ(first.size(), 1u);
  run->RestoreDisplayMode();
  run = root->DirectDrawCreate("");
  run->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> second = watchdogsOf(::getpid());
  ASSERT_EQ(second.size(), 1u) << names(childrenOf(::getpid()));
  EXPECT_EQ(second[0].pid, first[0].pid);
  if (HasFailure()) return;
  std::printf("holding, watchdog %d\n", second[0].pid);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(Watchdog, AWatchdogKeptFromTheFirstRunRestoresWhenTheProgramIsKilledInTheSecond) {
  expectRestoredAfterKill("Watchdog.DISABLED_KeepsTheFirstRunsWatchdogForTheSecondAndHolds", desktop);
}

// Run only by the next test, in a process of its own: kills its watchdog, shows another mode, and holds
// it until it is killed itself.
TEST_F(Watchdog, DISABLED_ReplacesItsKilledWatchdogAndHolds) {
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> first = watchdogsOf(::getpid());
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0].pid, SIGKILL);
  ASSERT_TRUE(waitFor([&] { return hasEnded(first[0].pid); }));

  display->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> second = watchdogsOf(::getpid());
  ASSERT_EQ(second.size(), 1u) << names(childrenOf(::getpid()));
  EXPECT_NE(second[0].pid, first[0].pid);
  EXPECT_FALSE(readProcess(first[0].pid)) << "the killed watchdog was not reaped";
  if (HasFailure()) return;
  std::printf("holding, watchdog %d\n", second[0].pid);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(Watchdog, AKilledWatchdogIsReplacedAtTheNextModeAndAKilledProgramStillGetsTheDesktopBack) {
  expectRestoredAfterKill("Watchdog.DISABLED_ReplacesItsKilledWatchdogAndHolds", desktop);
}

// Run only by the next test, in a process of its own: a test mode on the primary output, held until killed.
TEST_F(Watchdog, DISABLED_HoldsATestModeOnThePrimaryOutput) {
  display->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
  const std::vector<Process> watchdogs = watchdogsOf(::getpid());
  ASSERT_EQ(watchdogs.size(), 1u);
  std::printf("holding, watchdog %d\n", watchdogs[0].pid);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

// The program holds a test mode on the right one of two outputs and is killed after another program switched
// the left one off (xrandr moves the right one to the origin): the watchdog brings the desktop's mode back
// there, on a screen of that output alone, as the program's own restore would.
TEST_F(Watchdog, AfterAKillTheWatchdogKeepsTheLayoutAnotherProgramChanged) {
  const auto place = [](const std::string& output) {
    return firstMatch(xrandrOutput(output).line, " (\\d+x\\d+\\+\\d+\\+\\d+)");
  };
  run("xrandr --addmode DUMMY1 1280x1024 && xrandr --addmode DUMMY1 1024x768");
  run("xrandr --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 --primary");
  ASSERT_EQ(place("DUMMY1"), "1280x1024+1920+0");
  pid_t watchdog = 0;
  {
    Rerun program(selfExecutable(), "Watchdog.DISABLED_HoldsATestModeOnThePrimaryOutput", "holding");
    const std::string holding = program.line("holding, watchdog ");
    ASSERT_FALSE(holding.empty()) << program.output;
    watchdog = std::atoi(holding.substr(std::string("holding, watchdog ").size()).c_str());
    EXPECT_EQ(place("DUMMY1"), "1024x768+1920+0");
    run("xrandr --output DUMMY0 --off");
    EXPECT_EQ(place("DUMMY1"), "1024x768+0+0");
  }  // killed outright here
  EXPECT_TRUE(waitFor([&] { return hasEnded(watchdog); })) << "the watchdog stays after restoring";
  EXPECT_TRUE(waitFor([&] { return place("DUMMY1") == "1280x1024+0+0" && screenSize() == "1280 x 1024"; }))
      << place("DUMMY1") << ", screen " << screenSize();
  EXPECT_EQ(place("DUMMY0"), "");
  run("xrandr --output DUMMY1 --off --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary");
  run("xrandr --delmode DUMMY1 1280x1024; xrandr --delmode DUMMY1 1024x768");
}

// Run only by the next test, in a process of its own: no descriptor is left for the watchdog's socket
// while two test modes are shown.
TEST_F(Watchdog, DISABLED_ShowsTestModesWithNoDescriptorForAWatchdog) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowestFree = ::fcntl(STDIN_FILENO, F_DUPFD, 0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  const rlimit none{static_cast<rlim_t>(lowestFree), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  display->SetDisplayMode(1024, 768, serverBitsPerPixel(), 0, 0);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(screenSize(), "1024 x 768");
  EXPECT_TRUE(childrenOf(::getpid()).empty()) << names(childrenOf(::getpid()));
  display->RestoreDisplayMode();
}

TEST_F(Watchdog, WhereNoWatchdogCanStartTheTestModeStillShowsAndStandardErrorSaysSoOnce) {
  Rerun program(selfExecutable(), "Watchdog.DISABLED_ShowsTestModesWithNoDescriptorForAWatchdog", "");
  EXPECT_FALSE(program.line("[  PASSED  ] 1 test").empty()) << program.output;
  std::istringstream lines(program.output);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("killed now the program would leave its mode on") != std::string::npos) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 1u) << program.output;
  EXPECT_EQ(said[0].rfind("valdoro: SetDisplayMode/X11: ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("Too many open files"), std::string::npos) << said[0];
  EXPECT_EQ(displayState(), desktop);
}

}  // namespace
