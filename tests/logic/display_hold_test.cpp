// The output that waits while a run holds the display: nothing of it reaches the descriptor until the last
// hold (a keyboard grab, a test mode's emergency restore) ends, then all of it, in the order written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "display_driver/display_hold.h"
#include "display_driver/emergency_restore.h"

namespace {

// A pipe whose read end never waits: what has been written so far.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int in() const { return ends_[1]; }
  std::string taken() {
    std::string bytes;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(ends_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(HeldOutput, WaitsForTheLastHoldAndComesInTheOrderWritten) {
  Pipe pipe;
  ASSERT_FALSE(dd::displayHeld());
  EXPECT_TRUE(dd::writeOutput(pipe.in(), "before\n"));
  EXPECT_EQ(pipe.taken(), "before\n");
  {
    const dd::DisplayHold keyboard;
    const dd::RestoreId mode = dd::registerDisplayRestore([] {});
    EXPECT_TRUE(dd::displayHeld());
    EXPECT_TRUE(dd::writeOutput(pipe.in(), "one\n"));
    EXPECT_TRUE(dd::writeOutput(pipe.in(), "two\n"));
    dd::unregisterDisplayRestore(mode);
    EXPECT_TRUE(dd::displayHeld()) << "the keyboard is still held";
    EXPECT_EQ(pipe.taken(), "");
  }
  EXPECT_FALSE(dd::displayHeld());
  EXPECT_EQ(pipe.taken(), "one\ntwo\n");
}

TEST(HeldOutput, TheEmergencyRestoreGivesTheModesHoldsBack) {
  Pipe pipe;
  bool restored = false;
  const dd::RestoreId first = dd::registerDisplayRestore([&restored] { restored = true; });
  dd::registerDisplayRestore([] { throw std::runtime_error("this display cannot be restored"); });
  EXPECT_TRUE(dd::writeOutput(pipe.in(), "during\n"));
  EXPECT_EQ(pipe.taken(), "");
  dd::restoreAllDisplayModes();
  EXPECT_TRUE(restored);
  EXPECT_FALSE(dd::displayHeld());
  EXPECT_EQ(pipe.taken(), "during\n");
  // Unregistering one that already ran releases nothing twice.
  dd::unregisterDisplayRestore(first);
  EXPECT_FALSE(dd::displayHeld());
}

TEST(HeldOutput, AFailedWriteAtOnceSaysSo) {
  EXPECT_FALSE(dd::writeOutput(-1, "nowhere\n"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(dd::waitingOnOutput());
}

}  // namespace
