// The count of the display's holds, and the output that waits for them to end.
#include "display_driver/display_hold.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dd {

namespace {

std::atomic<int> holds{0};
std::atomic<bool> waiting{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read in signal handlers");

struct HeldOutput {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> pieces;  // descriptor and bytes, in the order written
};

HeldOutput& heldOutput() {
  static HeldOutput output;
  return output;
}

bool writeWhole(int fd, std::string_view bytes) {
  waiting = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      waiting = false;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  waiting = false;
  return true;
}

void writeHeldOutput() {
  std::vector<std::pair<int, std::string>> pieces;
  {
    HeldOutput& held = heldOutput();
    std::lock_guard<std::mutex> hold(held.lock);
    pieces.swap(held.pieces);
  }
  // Nobody hears of a failure here: the messages that waited were stderr's.
  for (const auto& [fd, bytes] : pieces) writeWhole(fd, bytes);
}

}  // namespace

bool displayHeld() noexcept { return holds.load() > 0; }

void takeDisplayHold() noexcept { ++holds; }

void releaseDisplayHold() noexcept {
  if (--holds > 0) return;
  try {
    writeHeldOutput();
  } catch (...) {
    // Output lost for want of memory is no reason to fail the display's give-back.
  }
}

DisplayHold::DisplayHold() { takeDisplayHold(); }

DisplayHold::~DisplayHold() { releaseDisplayHold(); }

bool writeOutput(int fd, std::string_view bytes) {
  if (displayHeld()) {
    HeldOutput& held = heldOutput();
    std::lock_guard<std::mutex> hold(held.lock);
    held.pieces.emplace_back(fd, std::string(bytes));
    return true;
  }
  return writeWhole(fd, bytes);
}

bool waitingOnOutput() noexcept { return waiting.load(); }

}  // namespace dd
