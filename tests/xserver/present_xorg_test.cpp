// The X11 driver's flips as another client sees them through its own Present event selection on the
// window: two back pixmaps in turn, each drawn into only once the server has released it, a Present
// that the server refuses reported at once as the X error it is, and a key left to the toolkit's loop.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "support/flipping_chain.h"
#include "support/xserver_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// One Present event on the window: a completion (serial, msc) or a release (serial, pixmap).
struct Seen {
  bool idle;
  uint32_t serial;
  xcb_pixmap_t pixmap;
};

// Another X client watching the window's presents, and doing to the driver's resources what a careless
// program could.
class Watcher {
 public:
  Watcher() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Watcher() {
    if (events_ != nullptr) xcb_unregister_for_special_event(c_, events_);
    xcb_disconnect(c_);
  }

  void watch(xcb_window_t window) {
    const uint32_t eid = xcb_generate_id(c_);
    events_ = xcb_register_for_special_xge(c_, &xcb_present_id, eid, nullptr);
    xcb_present_select_input(c_, eid, window,
                             XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    sync();
  }

  // The events so far, in the server's order, waiting at most two seconds for `completions` completions.
  std::vector<Seen> events(size_t completions) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (countCompletions() < completions && Clock::now() < deadline) {
      if (xcb_generic_event_t* e = xcb_poll_for_special_event(c_, events_)) {
        take(*e);
        std::free(e);
        continue;
      }
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    while (xcb_generic_event_t* e = xcb_poll_for_special_event(c_, events_)) {
      take(*e);
      std::free(e);
    }
    return seen_;
  }

  void freePixmap(xcb_pixmap_t pixmap) {
    xcb_free_pixmap(c_, pixmap);
    sync();
  }
  void destroyWindow(xcb_window_t window) {
    xcb_destroy_window(c_, window);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  size_t countCompletions() const {
    size_t n = 0;
    for (const Seen& s : seen_) n += s.idle ? 0 : 1;
    return n;
  }

  void take(const xcb_generic_event_t& e) {
    const auto& generic = reinterpret_cast<const xcb_present_generic_event_t&>(e);
    if (generic.evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
      const auto& complete = reinterpret_cast<const xcb_present_complete_notify_event_t&>(e);
      if (complete.kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) seen_.push_back(Seen{false, complete.serial, XCB_NONE});
    } else if (generic.evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
      const auto& idle = reinterpret_cast<const xcb_present_idle_notify_event_t&>(e);
      seen_.push_back(Seen{true, idle.serial, idle.pixmap});
    }
  }

  xcb_connection_t* c_;
  xcb_special_event_t* events_ = nullptr;
  std::vector<Seen> seen_;
};

// The pixmap of each present, by serial, from the releases among `events`.
std::vector<xcb_pixmap_t> pixmapsBySerial(const std::vector<Seen>& events) {
  std::vector<xcb_pixmap_t> pixmaps;
  for (const Seen& s : events) {
    if (!s.idle) continue;
    if (pixmaps.size() <= s.serial) pixmaps.resize(s.serial + 1, XCB_NONE);
    pixmaps[s.serial] = s.pixmap;
  }
  return pixmaps;
}

class Present : public ::testing::Test {
 public:
  void SetUp() override {
    display = x11::makeDirectX7()->DirectDrawCreate("");
    window = xserver::showKeyWindow();
    windowId = static_cast<xcb_window_t>(window->winId());
    display->SetCooperativeLevel(windowId, dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
    display->SetDisplayMode(800, 600, xserver::serverBitsPerPixel(), 0, 0);
    xserver::FlippingChain chain = xserver::createFlippingChain(*display);
    primary = chain.primary;
    back = chain.back;
    back->SetFontTransparency(true);

    QImage green(800, 600, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString path = files.filePath("green.bmp");
    ASSERT_TRUE(green.save(path, "BMP"));
    backdrop = xserver::createPictureSurface(*display, path, 800, 600);
    watcher.watch(windowId);
  }

  void TearDown() override {
    primary.reset();
    back.reset();
    backdrop.reset();
    display.reset();
    dd::restoreAllDisplayModes();
  }

  // The test run's frame: the picture, the prompt, the flip.
  void frame() {
    EXPECT_EQ(back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    back->DrawText(10, 10, "Press Any Key To Continue", false);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
  }

  // The code and message of the DirectDrawError that `call` throws.
  static std::pair<int32_t, std::string> failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const dd::DirectDrawError& e) {
      return {e.code(), e.what()};
    }
    return {dd::DD_OK, "no error"};
  }

  QTemporaryDir files;
  Watcher watcher;
  std::shared_ptr<dd::DirectDraw7> display;
  std::unique_ptr<QWidget> window;
  xcb_window_t windowId = XCB_NONE;
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
  dd::SurfaceRef backdrop;
};

// Each present's pixmap comes from its IdleNotify; the driver presents serials 1, 2, 3... in order.
TEST_F(Present, FramesAlternateBetweenTwoPixmapsEachReleasedBeforeItIsPresentedAgain) {
  constexpr uint32_t kFrames = 12;
  for (uint32_t i = 0; i < kFrames; ++i) frame();
  const std::vector<Seen> events = watcher.events(kFrames);

  const std::vector<xcb_pixmap_t> pixmaps = pixmapsBySerial(events);
  ASSERT_EQ(pixmaps.size(), kFrames + 1) << "a present was never released";
  const std::set<xcb_pixmap_t> distinct(pixmaps.begin() + 1, pixmaps.end());
  EXPECT_EQ(distinct.size(), 2u);
  for (uint32_t s = 3; s <= kFrames; ++s) {
    EXPECT_EQ(pixmaps[s], pixmaps[s - 2]) << "serial " << s;
    EXPECT_NE(pixmaps[s], pixmaps[s - 1]) << "serial " << s;
  }
  // A pixmap's release comes before the completion of the frame drawn next, which is the one drawn into it
  // again only after that completion.
  for (uint32_t s = 1; s + 1 <= kFrames; ++s) {
    size_t released = events.size();
    size_t nextShown = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].idle && events[i].serial == s) released = std::min(released, i);
      if (!events[i].idle && events[i].serial == s + 1) nextShown = std::min(nextShown, i);
    }
    EXPECT_LT(released, nextShown) << "serial " << s;
  }
}

// While the server stands still (SIGSTOP) nothing it holds is released: after a flip that gave up, the
// next frame goes to the other pixmap, and a draw into one whose present is still queued waits and gives
// up too instead of changing a frame the server may yet show. Once the server runs, frames are shown again.
TEST_F(Present, DrawingWaitsForThePixmapTheServerHoldsAndGivesUpWhenItNeverComes) {
  const pid_t server = xserver::testServerPid();
  ASSERT_GT(server, 0) << "run under with-xorg.sh";
  frame();

  xserver::stopServer(server);
  // The second pixmap was never presented: drawing into it is fine, its present does not complete.
  EXPECT_EQ(back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
  const int32_t secondFlip = failure([&] { primary->Flip(nullptr, dd::DDFLIP_WAIT); }).first;
  // The first pixmap was released before the server stopped.
  const int32_t firstAgain = back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT);
  const int32_t thirdFlip = failure([&] { primary->Flip(nullptr, dd::DDFLIP_WAIT); }).first;
  // Back at the second pixmap, whose present the server has not even read.
  const int32_t blit = back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT);
  const auto text = failure([&] { back->DrawText(10, 10, "Press Any Key To Continue", false); });
  ::kill(server, SIGCONT);

  EXPECT_EQ(secondFlip, dd::DDERR_WASSTILLDRAWING);
  EXPECT_EQ(firstAgain, dd::DD_OK);
  EXPECT_EQ(thirdFlip, dd::DDERR_WASSTILLDRAWING);
  EXPECT_EQ(blit, dd::DDERR_WASSTILLDRAWING);
  EXPECT_EQ(text.first, dd::DDERR_WASSTILLDRAWING) << text.second;

  for (int i = 0; i < 3; ++i) frame();
  const std::vector<Seen> events = watcher.events(6);
  size_t completions = 0;
  for (const Seen& s : events) completions += s.idle ? 0 : 1;
  EXPECT_EQ(completions, 6u);
}

// After two frames, `spoil` takes something away from the next present: the Flip that asks for it fails
// at once with the X error (not after the 500 ms a lost completion takes, with a timeout instead).
void expectRefusedPresent(Present& t, const std::function<void()>& spoil, const std::string& error) {
  t.frame();
  t.frame();
  spoil();
  const auto failed = Present::failure([&] { t.primary->Flip(nullptr, dd::DDFLIP_WAIT); });
  EXPECT_EQ(failed.first, dd::DDERR_GENERIC) << failed.second;
  EXPECT_NE(failed.second.find("Flip/Present"), std::string::npos) << failed.second;
  EXPECT_NE(failed.second.find(error), std::string::npos) << failed.second;
}

TEST_F(Present, APresentOfPixmapsAnotherClientFreedIsBadPixmapInPresentPixmap) {
  expectRefusedPresent(
      *this,
      [this] {
        for (const xcb_pixmap_t pixmap : pixmapsBySerial(watcher.events(2))) {
          if (pixmap != XCB_NONE) watcher.freePixmap(pixmap);
        }
      },
      "BadPixmap in PresentPixmap");
}

TEST_F(Present, APresentToAWindowAnotherClientDestroyedIsBadWindowInPresentPixmap) {
  expectRefusedPresent(*this, [this] { watcher.destroyWindow(windowId); }, "BadWindow in PresentPixmap");
}

// A key pressed and let go, as the user would (XTEST), from a client of its own; the server has taken it
// when this returns.
void pressKey() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  constexpr uint8_t kKeycode = 38;  // any key ends a run
  xcb_test_fake_input(c, XCB_KEY_PRESS, kKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, kKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// What the program's key window does with a key press the toolkit delivers: it gives the desktop's mode
// back, which loses the surfaces.
class KeyHandler : public QObject {
 public:
  KeyHandler(dd::DirectDraw7& display, QWidget& window) : display_(display), window_(window) {
    window_.windowHandle()->installEventFilter(this);
  }
  ~KeyHandler() override { window_.windowHandle()->removeEventFilter(this); }
  KeyHandler(const KeyHandler&) = delete;
  KeyHandler& operator=(const KeyHandler&) = delete;

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && !handled) {
      handled = true;
      display_.RestoreDisplayMode();
    }
    return false;
  }
  bool handled = false;

 private:
  dd::DirectDraw7& display_;
  QWidget& window_;
};

// The toolkit's event loop until the handler has had the key, two seconds at most.
void pumpUntilHandled(const KeyHandler& handler) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!handler.handled && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

// A flip runs none of the toolkit's event handling: a key already pressed when it starts reaches the
// window at the caller's next pass of the event loop, where it ends the run as usual.
TEST_F(Present, AKeyPressedBeforeAFlipReachesTheWindowAtTheNextPumpNotInsideTheFlip) {
  KeyHandler handler(*display, *window);
  frame();
  pressKey();
  const auto flip = failure([this] { primary->Flip(nullptr, dd::DDFLIP_WAIT); });
  EXPECT_FALSE(handler.handled) << "the key was handled inside the flip";
  EXPECT_EQ(flip.first, dd::DD_OK) << flip.second;

  pumpUntilHandled(handler);
  EXPECT_TRUE(handler.handled);
  EXPECT_EQ(failure([this] { primary->Flip(nullptr, dd::DDFLIP_WAIT); }).first, dd::DDERR_SURFACELOST);
}

// As from one test run to the next: the next run's chain is made while the last one's still lives, and
// each chain's flips complete on its own Present events.
TEST_F(Present, FlipsOfTwoLiveChainsOnOneWindowEachCompleteOnTheirOwnEvents) {
  frame();
  const xserver::FlippingChain last{primary, back};
  const xserver::FlippingChain next = xserver::createFlippingChain(*display);
  for (const xserver::FlippingChain& chain : {next, next, last, next}) {
    const auto flip = failure([&] { chain.primary->Flip(nullptr, dd::DDFLIP_WAIT); });
    EXPECT_EQ(flip.first, dd::DD_OK) << flip.second;
  }
}

}  // namespace
