// Which Present events release a presented pixmap: the flipping chain draws into a pixmap again only once
// it is released, so releasing too early lets a frame change what the screen still shows, and too late
// drops frames on a wait that gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_driver/directdraw.h"
#include "display_driver/x11/draw/present.h"

namespace {

constexpr xcb_pixmap_t kA = 0x200001;
constexpr xcb_pixmap_t kB = 0x200002;
constexpr xcb_pixmap_t kC = 0x200003;

// One step the Presenter sees: a present of ours, or an event of the server.
struct Step {
  enum Kind { Present, Complete, Idle } kind;
  xcb_pixmap_t pixmap;  // of a present or an IdleNotify
  uint32_t serial;
  uint8_t mode = XCB_PRESENT_COMPLETE_MODE_COPY;  // of a completion
};

// A Present event as the server sends it: the generic head, then the event's own fields.
union Event {
  xcb_present_generic_event_t generic;
  xcb_present_complete_notify_event_t complete;
  xcb_present_idle_notify_event_t idle;
};

void run(x11::HeldPixmaps& held, const Step& step) {
  Event e{};
  switch (step.kind) {
    case Step::Present:
      held.presented(step.pixmap, step.serial);
      return;
    case Step::Complete:
      e.complete.event_type = XCB_PRESENT_EVENT_COMPLETE_NOTIFY;
      e.complete.kind = XCB_PRESENT_COMPLETE_KIND_PIXMAP;
      e.complete.mode = step.mode;
      e.complete.serial = step.serial;
      break;
    case Step::Idle:
      e.idle.event_type = XCB_PRESENT_EVENT_IDLE_NOTIFY;
      e.idle.pixmap = step.pixmap;
      e.idle.serial = step.serial;
      break;
  }
  held.take(e.generic);
}

TEST(PresentRelease, OnlyTheIdleNotifyOfAPresentReleasesItsPixmap) {
  constexpr uint8_t kFlip = XCB_PRESENT_COMPLETE_MODE_FLIP;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool aHeld;
    bool bHeld;
  };
  const Case cases[] = {
      {"presented, not yet shown", {{Step::Present, kA, 1}}, true, false},
      {"its own copy completed", {{Step::Present, kA, 1}, {Step::Complete, 0, 1}}, true, false},
      {"its own IdleNotify", {{Step::Present, kA, 1}, {Step::Idle, kA, 1}}, false, false},
      // The flipped pixmap stays on screen until the unflip finishes, after the copy's completion.
      {"flipped, then the next present completed as a copy",
       {{Step::Present, kA, 1}, {Step::Complete, 0, 1, kFlip}, {Step::Present, kB, 2}, {Step::Complete, 0, 2}},
       true, true},
      {"flipped, then released after the next present",
       {{Step::Present, kA, 1}, {Step::Complete, 0, 1, kFlip}, {Step::Present, kB, 2}, {Step::Complete, 0, 2},
        {Step::Idle, kA, 1}},
       false, true},
      {"the IdleNotify of another pixmap", {{Step::Present, kA, 1}, {Step::Idle, kB, 1}}, true, false},
      {"presented again before the late IdleNotify of its earlier present",
       {{Step::Present, kA, 1}, {Step::Present, kB, 2}, {Step::Idle, kB, 2}, {Step::Present, kA, 3},
        {Step::Idle, kA, 1}},
       true, false},
      {"released across the serials' wrap",
       {{Step::Present, kA, 0xffffffffU}, {Step::Present, kB, 0}, {Step::Idle, kA, 0xffffffffU}}, false, true},
  };
  for (const Case& c : cases) {
    x11::HeldPixmaps held;
    for (const Step& step : c.steps) run(held, step);
    EXPECT_EQ(held.held(kA), c.aHeld) << c.what;
    EXPECT_EQ(held.held(kB), c.bHeld) << c.what;
  }
}

TEST(PresentRelease, AThirdPixmapWhileTwoAreHeldIsAnErrorAndAFailedPresentHoldsNothing) {
  x11::HeldPixmaps held;
  held.presented(kA, 1);
  held.presented(kB, 2);
  try {
    held.presented(kC, 3);
    ADD_FAILURE() << "a third pixmap was taken";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_GENERIC);
  }
  held.forget(kB);
  held.presented(kC, 3);
  EXPECT_TRUE(held.held(kA));
  EXPECT_FALSE(held.held(kB));
  EXPECT_TRUE(held.held(kC));
}

}  // namespace
