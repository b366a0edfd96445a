// A test run's steady frame against a real X server: it sends only its drawing (no request waits for a
// reply, on the toolkit's connection or the driver's own), and it still notices within two frames what
// another program does meanwhile: taking the focus, unmapping the key window, changing the mode.
// Every request and every wait for a reply this process makes goes through the counting functions below,
// which stand in for libxcb's own (the executable's definitions come first; each calls the library's).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "display_driver/directdraw.h"
#include "display_driver/emergency_restore.h"
#include "display_driver/x11/driver.h"
#include "support/flipping_chain.h"
#include "support/xserver_support.h"

namespace {

// Requests and round trips so far: on the toolkit's connection, and on every other one of this process;
// and, on any connection, the requests each count test must see for it to show anything at all.
struct Traffic {
  std::atomic<long> toolkitRequests{0};
  std::atomic<long> toolkitRoundTrips{0};
  std::atomic<long> ownRequests{0};
  std::atomic<long> ownRoundTrips{0};
  std::atomic<long> presentPixmaps{0};
  std::atomic<long> copyAreas{0};
  std::atomic<long> crtcConfigs{0};
  std::atomic<xcb_connection_t*> toolkit{nullptr};

  void request(xcb_connection_t* c, const xcb_protocol_request_t& r) {
    ++(c == toolkit.load() ? toolkitRequests : ownRequests);
    const auto from = [&r](const char* extension) {
      return r.ext != nullptr && std::strcmp(r.ext->name, extension) == 0;
    };
    if (from("Present") && r.opcode == XCB_PRESENT_PIXMAP) ++presentPixmaps;
    if (r.ext == nullptr && r.opcode == XCB_COPY_AREA) ++copyAreas;
    if (from("RANDR") && r.opcode == XCB_RANDR_SET_CRTC_CONFIG) ++crtcConfigs;
  }
  void roundTrip(xcb_connection_t* c) { ++(c == toolkit.load() ? toolkitRoundTrips : ownRoundTrips); }
  void reset() {
    for (auto* count : {&toolkitRequests, &toolkitRoundTrips, &ownRequests, &ownRoundTrips, &presentPixmaps,
                        &copyAreas, &crtcConfigs}) {
      *count = 0;
    }
  }
};

Traffic traffic;

template <class F>
F next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) std::abort();
  return reinterpret_cast<F>(f);
}

}  // namespace

// Every request of libxcb and of its extension libraries ends in this one.
extern "C" uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, struct iovec* vector,
                                                const xcb_protocol_request_t* request, unsigned int num_fds,
                                                int* fds) {
  static const auto real = next<decltype(&xcb_send_request_with_fds64)>("xcb_send_request_with_fds64");
  traffic.request(c, *request);
  return real(c, flags, vector, request, num_fds, fds);
}

// The three ways a client blocks until the server has answered.
extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
  static const auto real = next<decltype(&xcb_wait_for_reply)>("xcb_wait_for_reply");
  traffic.roundTrip(c);
  return real(c, request, e);
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
  static const auto real = next<decltype(&xcb_wait_for_reply64)>("xcb_wait_for_reply64");
  traffic.roundTrip(c);
  return real(c, request, e);
}

extern "C" xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  static const auto real = next<decltype(&xcb_request_check)>("xcb_request_check");
  traffic.roundTrip(c);
  return real(c, cookie);
}

namespace {

using namespace xserver;

// Another program on the same server, acting while the run goes on; each action has reached the server
// when it returns.
class OtherProgram {
 public:
  OtherProgram() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {}
  ~OtherProgram() { xcb_disconnect(c_); }

  void takeFocus() {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 100, 100, 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    sync();
  }

  void unmap(xcb_window_t window) {
    xcb_unmap_window(c_, window);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

class SteadyFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    traffic.toolkit = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    desktopScreen = screenSize();
    display = x11::makeDirectX7()->DirectDrawCreate("");
    window = xserver::showKeyWindow();
    display->SetCooperativeLevel(window->winId(), dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
    display->SetDisplayMode(800, 600, serverBitsPerPixel(), 0, 0);
    xserver::FlippingChain chain = xserver::createFlippingChain(*display);
    primary = chain.primary;
    back = chain.back;
    back->SetFontTransparency(true);
    back->SetForeColor(0);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(90, 150, 210));
    const QString path = files.filePath("backdrop.bmp");
    ASSERT_TRUE(picture.save(path, "BMP"));
    backdrop = xserver::createPictureSurface(*display, path, 800, 600);
  }

  void TearDown() override {
    backdrop.reset();
    back.reset();
    primary.reset();
    display.reset();
    dd::restoreAllDisplayModes();
    EXPECT_EQ(screenSize(), desktopScreen) << "the test left the display changed";
  }

  // One frame as the test run draws it; what TestCooperativeLevel answered.
  int32_t frame() {
    const int32_t level = display->TestCooperativeLevel();
    if (level == dd::DD_OK) {
      back->BltFast(0, 0, backdrop, dd::RECT{0, 0, 800, 600}, dd::DDBLTFAST_WAIT);
      back->DrawText(10, 10, prompt, false);
      primary->Flip(nullptr, dd::DDFLIP_WAIT);
    }
    QCoreApplication::processEvents();
    return level;
  }

  // The frames it takes until the run finds the screen gone, at most `limit`.
  int framesUntilLost(int limit) {
    for (int n = 1; n <= limit; ++n) {
      if (frame() != dd::DD_OK) return n;
    }
    return limit + 1;
  }

  const QString prompt = QStringLiteral("Press Any Key To Continue");
  std::string desktopScreen;
  QTemporaryDir files;
  std::shared_ptr<dd::DirectDraw7> display;
  std::unique_ptr<QWidget> window;
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
  dd::SurfaceRef backdrop;
};

TEST_F(SteadyFrame, SendsOnlyItsDrawingAndWaitsForNoReply) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(frame(), dd::DD_OK);  // the first frames upload the prompt
  traffic.reset();
  constexpr int kFrames = 60;
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(frame(), dd::DD_OK);

  std::printf("per steady frame: toolkit's connection %.2f requests, %.2f round trips; driver's own %.2f "
              "requests, %.2f round trips\n",
              double(traffic.toolkitRequests) / kFrames, double(traffic.toolkitRoundTrips) / kFrames,
              double(traffic.ownRequests) / kFrames, double(traffic.ownRoundTrips) / kFrames);
  EXPECT_EQ(traffic.toolkitRoundTrips, 0);
  EXPECT_EQ(traffic.ownRoundTrips, 0);
  EXPECT_EQ(traffic.toolkitRequests, 0);
  // The picture's copy, the prompt's composite and the present.
  EXPECT_LE(traffic.ownRequests, 3 * kFrames);
  // Seen at all: otherwise the counts above say nothing. A wait for a reply too: the toolkit's sync has one.
  EXPECT_EQ(traffic.presentPixmaps, kFrames);
  EXPECT_EQ(traffic.copyAreas, kFrames);
  QGuiApplication::sync();
  EXPECT_GE(traffic.toolkitRoundTrips, 1);
}

TEST_F(SteadyFrame, NoticesWithinTwoFramesWhatAnotherProgramDoes) {
  struct Case {
    const char* what;
    std::function<void(OtherProgram&, xcb_window_t)> act;
    bool ownMode;  // the other program set a mode of its own, which stays
  };
  const Case cases[] = {
      {"takes the focus", [](OtherProgram& other, xcb_window_t) { other.takeFocus(); }, false},
      {"unmaps the key window", [](OtherProgram& other, xcb_window_t key) { other.unmap(key); }, false},
      {"sets another mode", [](OtherProgram&, xcb_window_t) {
         run("xrandr --output " + primaryOutputName() + " --mode 1024x768");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(frame(), dd::DD_OK);
    OtherProgram other;
    c.act(other, static_cast<xcb_window_t>(window->winId()));
    EXPECT_LE(framesUntilLost(10), 2);
    if (c.ownMode) {
      EXPECT_EQ(screenSize(), "1024 x 768") << "the other program's mode stays";
      std::string desktopMode = desktopScreen;  // "1920 x 1080" names the mode 1920x1080
      std::erase(desktopMode, ' ');
      run("xrandr --output " + primaryOutputName() + " --mode " + desktopMode);
    } else {
      EXPECT_EQ(screenSize(), desktopScreen) << "the desktop's mode is back";
    }
    // The next case starts from a run that holds the screen again.
    TearDown();
    SetUp();
  }
}

}  // namespace
