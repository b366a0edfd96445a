// The X11 driver against a real X server: mode list, mode set and restore as xrandr sees them, the
// exclusive window, surfaces and Present flips seen from another client, picture files, and losing and
// regaining the screen when the focus moves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <xcb/present.h>
#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/window_watch.h"
#include "display_driver/pictures/bitmap_file.h"
#include "support/flipping_chain.h"
#include "support/xserver_support.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace xserver;

// What a user sees of the display configuration: the screen's size in pixels and millimetres, and the
// primary output's line (mode id, place, rotation).
struct Desktop {
  std::string screen;
  std::string dimensions;
  std::string primary;
  bool operator==(const Desktop&) const = default;
};

Desktop lookAtDisplay() {
  Desktop d;
  d.screen = firstMatch(run("xrandr"), "(current \\d+ x \\d+)");
  d.dimensions = firstMatch(run("xdpyinfo"), "dimensions: +([^\\n]*)");
  d.primary = primaryOutputLine();
  return d;
}

std::ostream& operator<<(std::ostream& os, const Desktop& d) {
  return os << "{" << d.screen << " | " << d.dimensions << " | " << d.primary << "}";
}

// Another X client: it looks at windows, grabs, takes the focus and watches Present, as other programs would.
class Observer {
 public:
  Observer() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {}
  ~Observer() {
    if (events_ != nullptr) xcb_unregister_for_special_event(c_, events_);
    xcb_disconnect(c_);
  }

  uint8_t rootDepth() const { return screen_->root_depth; }

  xcb_window_t focus() {
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &std::free);
    return r ? r->focus : XCB_NONE;
  }

  void setFocus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_aux_sync();
  }

  // A window of another program, shown and given the focus.
  xcb_window_t showOtherWindow() {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 100, 100, 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    setFocus(w);
    return w;
  }

  // Whether this client could grab the keyboard now (it lets go at once).
  bool canGrabKeyboard() {
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> r(
        xcb_grab_keyboard_reply(c_, xcb_grab_keyboard(c_, 0, screen_->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_aux_sync();
    return ok;
  }

  // The driver's hidden windows for reading the server's time: input-only, one pixel, just off the screen.
  std::vector<xcb_window_t> hiddenClockWindows() {
    std::vector<xcb_window_t> found;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr), &std::free);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr), &std::free);
      const QRect place = geometry(children[i]);
      if (attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY && place == QRect(-1, -1, 1, 1)) {
        found.push_back(children[i]);
      }
    }
    return found;
  }

  // Closes the connection of the client that made `window`, as xkill does.
  void killClientOf(xcb_window_t window) {
    xcb_kill_client(c_, window);
    xcb_aux_sync();
  }

  QRect geometry(xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> r(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr), &std::free);
    return r ? QRect(r->x, r->y, r->width, r->height) : QRect();
  }

  // The colour of one pixel of the window as the server holds it.
  QColor pixel(xcb_window_t window, int x, int y) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
        xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (!r) return QColor();
    const uint8_t* p = xcb_get_image_data(r.get());
    if (r->depth == 16) {
      const unsigned v = p[0] | p[1] << 8;
      return QColor(int((v >> 11) << 3), int(((v >> 5) & 0x3f) << 2), int((v & 0x1f) << 3));
    }
    return QColor(p[2], p[1], p[0]);
  }

  void watchPresent(xcb_window_t window) {
    const uint32_t eid = xcb_generate_id(c_);
    events_ = xcb_register_for_special_xge(c_, &xcb_present_id, eid, nullptr);
    xcb_present_select_input(c_, eid, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_aux_sync();
  }

  // The MSCs of the pixmap presentations completed so far, waiting at most a second for `count` of them.
  std::vector<uint64_t> presentedMscs(size_t count) {
    std::vector<uint64_t> mscs;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (mscs.size() < count && Clock::now() < deadline) {
      xcb_generic_event_t* e = xcb_poll_for_special_event(c_, events_);
      if (e == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(e);
      if (complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP && complete->mode != XCB_PRESENT_COMPLETE_MODE_SKIP) {
        mscs.push_back(complete->msc);
      }
      std::free(e);
    }
    return mscs;
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_special_event_t* events_ = nullptr;
};

// Counts, while it lives, the socket notifiers' activations delivered on this thread.
struct SocketActivations : QObject {
  SocketActivations() { QCoreApplication::instance()->installEventFilter(this); }
  ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* /*receiver*/, QEvent* event) override {
    if (event->type() == QEvent::SockAct) ++count;
    return false;
  }
  int count = 0;
};

int32_t expectError(const std::function<void()>& call) {
  try {
    call();
  } catch (const dd::DirectDrawError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no DirectDrawError";
  return dd::DD_OK;
}

class X11Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = lookAtDisplay();
    ASSERT_FALSE(desktop.screen.empty());
    display = x11::makeDirectX7()->DirectDrawCreate("");
  }
  void TearDown() override {
    display.reset();
    dd::restoreAllDisplayModes();
    EXPECT_EQ(lookAtDisplay(), desktop) << "a test left the display changed";
  }

  // A key window in exclusive mode at 800x600 with the primary chain made.
  void startRun() {
    window = showKeyWindow();
    windowId = static_cast<xcb_window_t>(window->winId());
    display->SetCooperativeLevel(windowId, dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
    display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
    xserver::FlippingChain chain = xserver::createFlippingChain(*display);
    primary = chain.primary;
    back = chain.back;
  }

  dd::SurfaceRef loadPicture(const QString& path, int width = 800, int height = 600) {
    return xserver::createPictureSurface(*display, path, width, height);
  }

  QString saveBmp(const QString& name, const QImage& image) {
    const QString path = files.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
  }

  Desktop desktop;
  Observer observer;
  QTemporaryDir files;
  std::shared_ptr<dd::DirectDraw7> display;
  std::unique_ptr<QWidget> window;
  xcb_window_t windowId = XCB_NONE;
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
};

std::string primaryGeometry() { return firstMatch(run("xrandr"), "connected primary (\\d+x\\d+\\+\\d+\\+\\d+)"); }

TEST_F(X11Driver, ModeListIsXrandrsPrimaryOutputBySizeAtTheServersBitCount) {
  dd::DDSURFACEDESC2 none;
  auto modes = display->GetDisplayModesEnum(0, none);
  std::vector<Size> listed;
  for (int32_t i = 1; i <= modes->GetCount(); ++i) {
    dd::DDSURFACEDESC2 desc;
    modes->GetItem(i, desc);
    listed.emplace_back(desc.lWidth, desc.lHeight);
    EXPECT_EQ(desc.ddpfPixelFormat.lRGBBitCount, serverBitsPerPixel()) << "depth " << int(observer.rootDepth());
  }
  EXPECT_EQ(listed, xrandrSizes(primaryOutputName()));
  EXPECT_GT(listed.size(), 3u);
}

// Growing and shrinking in turn: the screen must grow before a larger mode and shrink after a smaller one.
TEST_F(X11Driver, SetDisplayModeSwitchesTheOutputAndTheScreenAndRestoreBringsTheDesktopBack) {
  // Millimetres that no pixel size implies, set once the exclusive window watches the screen: only the
  // screen change it is told of can bring them back.
  const std::string millimetres = firstMatch(desktop.dimensions, "\\((\\d+x\\d+) millimeters\\)");
  ASSERT_FALSE(millimetres.empty()) << desktop;
  window = showKeyWindow();
  windowId = static_cast<xcb_window_t>(window->winId());
  display->SetCooperativeLevel(windowId, dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
  run("xrandr --fbmm 401x299");
  desktop = lookAtDisplay();
  ASSERT_NE(desktop.dimensions.find("401x299"), std::string::npos) << desktop;
  const int32_t bpp = serverBitsPerPixel();
  for (auto [w, h] : {std::pair{800, 600}, {1280, 1024}, {640, 480}, {1024, 768}}) {
    display->SetDisplayMode(w, h, bpp, 0, 0);
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    EXPECT_EQ(screenSize(), size);
    EXPECT_EQ(primaryGeometry(), std::to_string(w) + "x" + std::to_string(h) + "+0+0");
  }
  display->RestoreDisplayMode();
  EXPECT_EQ(lookAtDisplay(), desktop);
  display->RestoreDisplayMode();
  EXPECT_EQ(lookAtDisplay(), desktop);
  // The later tests' mode sets at the normal level take the millimetres the program connected with.
  run("xrandr --fbmm " + millimetres);
  desktop = lookAtDisplay();
}

TEST_F(X11Driver, SetDisplayModeRefusesWhatTheOutputCannotShowAndLeavesTheModeAlone) {
  const int32_t bpp = serverBitsPerPixel();
  struct Case {
    int32_t width, height, bpp;
  };
  for (const Case& c : {Case{1234, 567, bpp}, Case{0, 0, 0}, Case{800, 600, bpp == 32 ? 16 : 32}, Case{800, 600, 24},
                        Case{-800, 600, bpp}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bpp));
    EXPECT_NE(expectError([&] { display->SetDisplayMode(c.width, c.height, c.bpp, 0, 0); }), dd::DD_OK);
    EXPECT_EQ(lookAtDisplay(), desktop);
  }
}

// The ways out that skip RestoreDisplayMode still bring the desktop's mode back.
TEST_F(X11Driver, ReleasingTheDriverOrTheEmergencyPathRestoresTheDesktop) {
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  dd::restoreAllDisplayModes();
  EXPECT_EQ(lookAtDisplay(), desktop);

  display->SetDisplayMode(640, 480, serverBitsPerPixel(), 0, 0);
  ASSERT_EQ(screenSize(), "640 x 480");
  display.reset();
  EXPECT_EQ(lookAtDisplay(), desktop);
}

TEST_F(X11Driver, ExclusiveWindowCoversTheOutputAndHoldsTheKeyboardUntilNormal) {
  startRun();
  EXPECT_EQ(observer.geometry(windowId), QRect(0, 0, 800, 600));
  EXPECT_EQ(observer.focus(), windowId);
  EXPECT_FALSE(observer.canGrabKeyboard());
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DD_OK);

  display->RestoreDisplayMode();
  display->SetCooperativeLevel(windowId, dd::DDSCL_NORMAL);
  EXPECT_TRUE(observer.canGrabKeyboard());
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DDERR_NOEXCLUSIVEMODE);
}

// Another program holds the keyboard as the run starts, and grabs it again once our window has the focus,
// later than our first try: the try after it lets go must carry a time of its own, not the first one's,
// which the server refuses as older than the last grab.
TEST_F(X11Driver, TheKeyboardGrabIsTriedAgainWithAFreshTimeAfterAnotherProgramsLaterGrab) {
  window = showKeyWindow();
  windowId = static_cast<xcb_window_t>(window->winId());
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  const auto grab = [other, root] {
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> r(
        xcb_grab_keyboard_reply(
            other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr),
        &std::free);
    return r && r->status == XCB_GRAB_STATUS_SUCCESS;
  };
  ASSERT_TRUE(grab());
  const uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(other, windowId, XCB_CW_EVENT_MASK, &focusChanges);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  bool grabbedAgain = false;
  std::thread otherProgram([&] {
    // The window gets the focus from our first try, after that try's time was taken.
    for (bool focused = false; !focused;) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_wait_for_event(other), &std::free);
      if (!e) return;
      focused = (e->response_type & 0x7f) == XCB_FOCUS_IN;
    }
    // Past that millisecond (the server's times are milliseconds), let go and grab again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    grabbedAgain = grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
  });
  const int32_t flags = dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX;
  std::string failure;
  try {
    display->SetCooperativeLevel(windowId, flags);
  } catch (const dd::DirectDrawError& e) {
    failure = e.what();
  }
  ::shutdown(xcb_get_file_descriptor(other), SHUT_RD);  // ends its wait should the focus never have come
  otherProgram.join();
  xcb_disconnect(other);
  EXPECT_TRUE(grabbedAgain);
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(observer.canGrabKeyboard());
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DD_OK);
}

// The run's watch connection goes (another program kills it, as xkill does): its socket stays readable for
// good, which must not wake the event loop again and again, and the next test of the level is an error.
TEST_F(X11Driver, ABrokenWatchConnectionIsAnErrorAndLeavesTheEventLoopIdle) {
  startRun();
  ASSERT_EQ(display->TestCooperativeLevel(), dd::DD_OK);
  const std::vector<xcb_window_t> clocks = observer.hiddenClockWindows();
  ASSERT_EQ(clocks.size(), 1u) << "the watch connection's hidden window";
  observer.killClientOf(clocks.front());

  SocketActivations activations;
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_LE(activations.count, 2) << "the broken connection's socket kept waking the event loop";

  std::string message;
  try {
    display->TestCooperativeLevel();
  } catch (const dd::DirectDrawError& e) {
    // The code a frame loop ends the run on.
    EXPECT_EQ(e.code(), dd::DDERR_NODIRECTDRAWHW);
    message = e.what();
  }
  EXPECT_NE(message.find("watching window " + std::to_string(windowId)), std::string::npos) << message;
  EXPECT_NE(message.find("broken"), std::string::npos) << message;
  display->RestoreDisplayMode();
  EXPECT_EQ(lookAtDisplay(), desktop);
}

// The watch knows the screen's size, in pixels and millimetres, as a new client sees it (xdpyinfo): from
// its connection's setup, then after another program's change and after the driver's mode set and restore.
TEST_F(X11Driver, TheWindowWatchFollowsTheScreensSizeInPixelsAndMillimetres) {
  window = showKeyWindow();
  windowId = static_cast<xcb_window_t>(window->winId());
  x11::WindowWatch watch(windowId);
  const auto watched = [&watch] {
    const x11::ScreenSize& s = watch.screenSize();
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " pixels (" + std::to_string(s.mmWidth) + "x" +
           std::to_string(s.mmHeight) + " millimeters)";
  };
  // Each change brings several RandR events; the last of them gives the size the server now has.
  const auto expectWatchedAsShown = [&](const char* after) {
    SCOPED_TRACE(after);
    const std::string shown = lookAtDisplay().dimensions;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (watched() != shown && Clock::now() < deadline) watch.waitForEventSince(watch.eventsRead(), deadline);
    EXPECT_EQ(watched(), shown);
  };
  expectWatchedAsShown("at the start");
  run("xrandr --fbmm 403x301");
  desktop = lookAtDisplay();
  ASSERT_NE(desktop.dimensions.find("403x301"), std::string::npos) << desktop;
  expectWatchedAsShown("another program's change of the millimetres");
  // As the program does: the exclusive level first, whose own watch gives the desktop its millimetres.
  display->SetCooperativeLevel(windowId, dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  expectWatchedAsShown("the driver's mode set");
  display->RestoreDisplayMode();
  expectWatchedAsShown("the driver's restore");
}

TEST_F(X11Driver, SurfacesDescribeTheModeAndTheirRoles) {
  startRun();
  const int32_t bpp = serverBitsPerPixel();
  struct Case {
    const char* name;
    dd::SurfaceRef surface;
    int32_t caps;
  };
  dd::DDSURFACEDESC2 plainDesc;
  plainDesc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  plainDesc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  plainDesc.lWidth = 123;
  plainDesc.lHeight = 45;
  const dd::SurfaceRef plain = display->CreateSurface(plainDesc);
  for (const Case& c : {Case{"primary", primary, dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP},
                        Case{"back buffer", back, dd::DDSCAPS_BACKBUFFER | dd::DDSCAPS_FLIP},
                        Case{"plain", plain, dd::DDSCAPS_OFFSCREENPLAIN}}) {
    SCOPED_TRACE(c.name);
    dd::DDSURFACEDESC2 desc;
    c.surface->GetSurfaceDesc(desc);
    const bool isPlain = c.surface == plain;
    EXPECT_EQ(desc.lWidth, isPlain ? 123 : 800);
    EXPECT_EQ(desc.lHeight, isPlain ? 45 : 600);
    EXPECT_EQ(desc.ddsCaps.lCaps & c.caps, c.caps);
    EXPECT_EQ(desc.ddpfPixelFormat.lRGBBitCount, bpp);
  }
  dd::DDSCAPS2 caps;
  caps.lCaps = dd::DDSCAPS_BACKBUFFER;
  EXPECT_EQ(expectError([&] { back->GetAttachedSurface(caps); }), dd::DDERR_NOTFOUND);
}

// One frame as the test run draws it, checked in the window's pixels; then a run of flips, each one shown
// by Present at a later refresh.
TEST_F(X11Driver, FramesReachTheWindowThroughPresentOnePerRefresh) {
  startRun();
  QImage red(64, 48, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  const dd::SurfaceRef backdrop = loadPicture(saveBmp("red.bmp", red));
  observer.watchPresent(windowId);

  back->SetFontTransparency(true);
  back->SetForeColor(0);
  EXPECT_EQ(back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
  back->DrawText(10, 10, "Press Any Key To Continue", false);
  primary->Flip(nullptr, dd::DDFLIP_WAIT);

  const QColor far = observer.pixel(windowId, 790, 590);
  EXPECT_GT(far.red(), 240);
  EXPECT_LT(far.green(), 10);
  int dark = 0;
  for (int x = 10; x < 200; ++x) {
    for (int y = 10; y < 30; y += 2) dark += observer.pixel(windowId, x, y).lightness() < 60;
  }
  EXPECT_GT(dark, 20) << "no text near (10, 10)";

  constexpr size_t kFlips = 30;
  for (size_t i = 1; i < kFlips; ++i) {
    EXPECT_EQ(back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    back->DrawText(10, 10, "Press Any Key To Continue", false);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
  }
  const std::vector<uint64_t> mscs = observer.presentedMscs(kFlips);
  ASSERT_EQ(mscs.size(), kFlips);
  for (size_t i = 1; i < mscs.size(); ++i) EXPECT_GT(mscs[i], mscs[i - 1]) << "flip " << i << " shared a refresh";
}

// The X server stops (SIGSTOP) with a frame queued: Flip gives up instead of waiting for ever, and flips
// work again once the server runs.
TEST_F(X11Driver, FlipGivesUpWhenTheServerStopsAnsweringAndWorksWhenItIsBack) {
  const pid_t server = xserver::testServerPid();
  ASSERT_GT(server, 0) << "run under with-xorg.sh";
  startRun();
  primary->Flip(nullptr, dd::DDFLIP_WAIT);

  xserver::stopServer(server);
  const int32_t code = expectError([&] { primary->Flip(nullptr, dd::DDFLIP_WAIT); });
  ::kill(server, SIGCONT);
  EXPECT_EQ(code, dd::DDERR_WASSTILLDRAWING);

  observer.watchPresent(windowId);
  primary->Flip(nullptr, dd::DDFLIP_WAIT);
  primary->Flip(nullptr, dd::DDFLIP_WAIT);
  EXPECT_EQ(observer.presentedMscs(2).size(), 2u);
}

// Every variant Qt writes decodes, and is scaled to the described size.
TEST_F(X11Driver, PictureFilesOfEachBmpVariantFillTheSurface) {
  startRun();
  QImage rgb(40, 30, QImage::Format_RGB32);
  rgb.fill(QColor(0, 0, 255));
  QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  QImage mono(40, 30, QImage::Format_Mono);
  mono.fill(1);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(0, 255, 0)});
  struct Case {
    const char* name;
    QImage image;
    QColor colour;
  };
  for (const Case& c : {Case{"24-bit", rgb, QColor(0, 0, 255)}, Case{"8-bit palette", indexed, QColor(0, 0, 255)},
                        Case{"1-bit", mono, QColor(0, 255, 0)}}) {
    SCOPED_TRACE(c.name);
    const dd::SurfaceRef picture = loadPicture(saveBmp(QString(c.name) + ".bmp", c.image));
    dd::DDSURFACEDESC2 desc;
    picture->GetSurfaceDesc(desc);
    EXPECT_EQ(QSize(desc.lWidth, desc.lHeight), QSize(800, 600));
    EXPECT_EQ(back->BltFast(0, 0, picture, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
    const QColor seen = observer.pixel(windowId, 799, 599);
    EXPECT_NEAR(seen.red(), c.colour.red(), 8);
    EXPECT_NEAR(seen.green(), c.colour.green(), 8);
    EXPECT_NEAR(seen.blue(), c.colour.blue(), 8);
  }
}

QByteArray bmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  QByteArray b(54, '\0');
  auto put32 = [&b](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = char(bits);
  put32(30, compression);
  return b;
}

// None of these may hang (a FIFO with no writer) or crash (a header claiming gigapixels).
TEST_F(X11Driver, BadPictureFilesAreErrors) {
  QImage green(64, 48, QImage::Format_RGB32);
  green.fill(Qt::green);
  const QString whole = saveBmp("whole.bmp", green);
  QFile::copy(whole, files.filePath("truncated.bmp"));
  ASSERT_EQ(::truncate(QFile::encodeName(files.filePath("truncated.bmp")).constData(), 54 + 64 * 3 * 20), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(files.filePath("fifo.bmp")).constData(), 0600), 0);
  QDir(files.path()).mkdir("folder.bmp");
  const auto write = [this](const char* name, const QByteArray& bytes) {
    QFile f(files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("huge.bmp", bmpHeader(100000, 100000, 24, 0) + QByteArray(1024, '\0'));
  write("huge-rle.bmp", bmpHeader(100000, 100000, 8, 1) + QByteArray(1024 + 1024, '\0'));
  write("empty.bmp", QByteArray());
  write("text.bmp", "not a picture at all\n");

  for (const char* name : {"missing.bmp", "fifo.bmp", "folder.bmp", "truncated.bmp", "huge.bmp", "huge-rle.bmp",
                           "empty.bmp", "text.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(expectError([&] { loadPicture(files.filePath(name)); }), dd::DD_OK);
  }
  EXPECT_TRUE(loadPicture(whole) != nullptr);
}

// As an exclusive program: another window taking the focus brings the desktop back; our window getting it
// again sets the test mode again, and the surfaces are lost until restored.
TEST_F(X11Driver, LosingTheFocusShowsTheDesktopAndRegainingItLosesTheSurfacesUntilRestored) {
  startRun();
  QImage blue(8, 8, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const dd::SurfaceRef backdrop = loadPicture(saveBmp("blue.bmp", blue));
  const dd::RECT all{0, 0, 800, 600};
  ASSERT_EQ(display->TestCooperativeLevel(), dd::DD_OK);

  observer.showOtherWindow();
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(lookAtDisplay(), desktop);
  EXPECT_TRUE(observer.canGrabKeyboard());
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DDERR_NOEXCLUSIVEMODE);

  observer.setFocus(windowId);
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DD_OK);
  EXPECT_EQ(screenSize(), "800 x 600");
  EXPECT_EQ(observer.geometry(windowId), QRect(0, 0, 800, 600));
  EXPECT_FALSE(observer.canGrabKeyboard());

  EXPECT_EQ(back->BltFast(0, 0, backdrop, all, dd::DDBLTFAST_WAIT), dd::DDERR_SURFACELOST);
  EXPECT_EQ(expectError([&] { back->DrawText(10, 10, "x", false); }), dd::DDERR_SURFACELOST);
  EXPECT_EQ(expectError([&] { primary->Flip(nullptr, dd::DDFLIP_WAIT); }), dd::DDERR_SURFACELOST);

  display->RestoreAllSurfaces();
  EXPECT_EQ(back->BltFast(0, 0, backdrop, all, dd::DDBLTFAST_WAIT), dd::DD_OK);
  back->DrawText(10, 10, "x", false);
  primary->Flip(nullptr, dd::DDFLIP_WAIT);
  EXPECT_EQ(display->TestCooperativeLevel(), dd::DD_OK);
}

// A colour as the server shows it: at 16 bits per pixel the low bits of each channel are lost.
void expectColour(const QColor& seen, const QColor& wanted) {
  EXPECT_NEAR(seen.red(), wanted.red(), 8) << "red of " << seen.name().toStdString();
  EXPECT_NEAR(seen.green(), wanted.green(), 8) << "green of " << seen.name().toStdString();
  EXPECT_NEAR(seen.blue(), wanted.blue(), 8) << "blue of " << seen.name().toStdString();
}

// Pixmaps start black, also where only part of them is drawn: a small picture copied into a new back
// buffer, and a new plain surface copied whole, leave black around them.
TEST_F(X11Driver, NewSurfacesStartBlackWhereverNothingWasDrawn) {
  startRun();
  QImage red(64, 48, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  const dd::SurfaceRef small = loadPicture(saveBmp("small.bmp", red), 64, 48);
  EXPECT_EQ(back->BltFast(100, 100, small, dd::RECT{0, 0, 64, 48}, dd::DDBLTFAST_WAIT), dd::DD_OK);
  primary->Flip(nullptr, dd::DDFLIP_WAIT);
  expectColour(observer.pixel(windowId, 120, 120), QColor(255, 0, 0));
  expectColour(observer.pixel(windowId, 10, 10), QColor(0, 0, 0));
  expectColour(observer.pixel(windowId, 799, 599), QColor(0, 0, 0));

  dd::DDSURFACEDESC2 plainDesc;
  plainDesc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  plainDesc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  plainDesc.lWidth = 800;
  plainDesc.lHeight = 600;
  const dd::SurfaceRef plain = display->CreateSurface(plainDesc);
  const dd::SurfaceRef full = loadPicture(saveBmp("full.bmp", red));
  // Both pixmaps of the chain, the second one never drawn before, get the red frame and then the plain one.
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(back->BltFast(0, 0, full, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    EXPECT_EQ(back->BltFast(0, 0, plain, dd::RECT{0, 0, 400, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
    SCOPED_TRACE(frame);
    expectColour(observer.pixel(windowId, 399, 300), QColor(0, 0, 0));
    expectColour(observer.pixel(windowId, 400, 300), QColor(255, 0, 0));
  }
}

// The picture a run has read is shown as it was read by each surface made from it: a later run of the same
// root object shows it unchanged even after the earlier run drew over its surface.
TEST_F(X11Driver, ALaterRunShowsThePictureAsItWasReadNotAsTheEarlierRunLeftIt) {
  const std::shared_ptr<dd::DirectX7> root = x11::makeDirectX7();
  QImage red(80, 60, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  const QString path = saveBmp("backdrop.bmp", red);
  const dd::PictureFile picture{path, dd::readBitmapFile(path, QSize(800, 600), 800 * 600)};
  QImage blue(80, 60, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  const QString bluePath = saveBmp("blue.bmp", blue);

  const auto oneRun = [&](const std::function<void(const dd::SurfaceRef&)>& drawOver) {
    display = root->DirectDrawCreate("");
    startRun();
    dd::DDSURFACEDESC2 desc;
    desc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
    desc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
    desc.lWidth = 800;
    desc.lHeight = 600;
    const dd::SurfaceRef backdrop = display->CreateSurfaceFromFile(picture, desc);
    EXPECT_EQ(back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
    const QColor seen = observer.pixel(windowId, 400, 300);
    if (drawOver) drawOver(backdrop);
    display->RestoreDisplayMode();
    display->SetCooperativeLevel(windowId, dd::DDSCL_NORMAL);
    primary.reset();
    back.reset();
    window.reset();
    display.reset();
    return seen;
  };
  expectColour(oneRun([&](const dd::SurfaceRef& backdrop) {
                 EXPECT_EQ(backdrop->BltFast(0, 0, loadPicture(bluePath), dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT),
                           dd::DD_OK);
               }),
               QColor(255, 0, 0));
  // Not blue: the earlier run's drawing must not reach the picture the program keeps.
  expectColour(oneRun(nullptr), QColor(255, 0, 0));
  EXPECT_EQ(picture.image.pixelColor(40, 30), QColor(255, 0, 0));
}

// Run only by the next test, in a process of its own: holds 800x600 until it is killed.
TEST_F(X11Driver, DISABLED_HoldsATestModeUntilKilled) {
  display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
  std::printf("mode set\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

// SIGKILL leaves the program no chance to restore: the watchdog process must.
TEST_F(X11Driver, KilledOutrightTheProgramStillLeavesTheDesktopMode) {
  const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
  FILE* child = ::popen(("exec '" + self +
                         "' --gtest_also_run_disabled_tests --gtest_filter=X11Driver.DISABLED_HoldsATestModeUntilKilled"
                         " & echo $!")
                            .c_str(),
                        "r");
  ASSERT_NE(child, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  const pid_t pid = std::atoi(line);
  ASSERT_GT(pid, 0);
  bool set = false;
  while (!set && std::fgets(line, sizeof line, child) != nullptr) set = std::string(line) == "mode set\n";
  ASSERT_TRUE(set);
  ASSERT_EQ(screenSize(), "800 x 600");

  ::kill(pid, SIGKILL);
  ::pclose(child);
  // The watchdog needs a moment after the death; the wait is bounded, the outcome is what is checked.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (lookAtDisplay() != desktop && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lookAtDisplay(), desktop);
}

}  // namespace
