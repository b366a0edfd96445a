// Which presented pixmaps a Present completion releases: the flipping chain draws into a pixmap again only
// once it is released, so releasing too early lets a frame change what the screen still shows, and too late
// drops frames on a wait that gives up.
#include <gtest/gtest.h>

#include "display_driver/x11/draw/present.h"

namespace {

using x11::idleAfterCompletion;

constexpr uint8_t kCopy = XCB_PRESENT_COMPLETE_MODE_COPY;
constexpr uint8_t kFlip = XCB_PRESENT_COMPLETE_MODE_FLIP;
constexpr uint8_t kSkip = XCB_PRESENT_COMPLETE_MODE_SKIP;
constexpr uint8_t kSuboptimalCopy = XCB_PRESENT_COMPLETE_MODE_SUBOPTIMAL_COPY;

TEST(PresentRelease, ACopyFreesItsOwnPixmapAFlipOnlyEarlierOnesAcrossTheSerialsWrap) {
  struct Case {
    const char* what;
    uint32_t held;
    uint32_t completed;
    uint8_t mode;
    bool idle;
  };
  const Case cases[] = {
      {"its own copy", 7, 7, kCopy, true},
      {"its own suboptimal copy", 7, 7, kSuboptimalCopy, true},
      {"its own flip: still scanned out", 7, 7, kFlip, false},
      {"its own skip", 7, 7, kSkip, false},
      {"a later flip", 7, 8, kFlip, true},
      {"a later skip", 7, 8, kSkip, true},
      {"a later copy", 7, 9, kCopy, true},
      {"an earlier completion, late", 8, 7, kCopy, false},
      {"an earlier flip, late", 8, 7, kFlip, false},
      {"a later flip past the wrap", 0xffffffffU, 0, kFlip, true},
      {"an earlier copy before the wrap", 1, 0xfffffffeU, kCopy, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idleAfterCompletion(c.held, c.completed, c.mode), c.idle) << c.what;
  }
}

}  // namespace
