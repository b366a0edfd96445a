// Frames scaled to their window, as on Xwayland where the key window covers the monitor while the chain has
// the emulated mode's size: read back from the window by another client, the frame fills the whole window,
// also after the window changed its size between two flips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/x11/draw/surfaces.h"
#include "support/flipping_chain.h"

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

// The four quadrants of the tests' pictures: yellow, cyan / magenta, orange.
QImage quadrants(QImage::Format format) {
  QImage image(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
  QPainter p(&image);
  const int w = kFrameWidth / 2;
  const int h = kFrameHeight / 2;
  p.fillRect(0, 0, w, h, QColor(255, 255, 0));
  p.fillRect(w, 0, w, h, QColor(0, 255, 255));
  p.fillRect(0, h, w, h, QColor(255, 0, 255));
  p.fillRect(w, h, w, h, QColor(255, 160, 0));
  p.end();
  return image.convertToFormat(format);
}

// The window's pixels as another client reads them.
class Reader {
 public:
  Reader() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Reader() { xcb_disconnect(c_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  QImage window(xcb_window_t window, int width, int height) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<uint16_t>(width),
                                          static_cast<uint16_t>(height), ~0U),
                            nullptr),
        &std::free);
    if (!image) return {};
    const QImage view(xcb_get_image_data(image.get()), width, height, QImage::Format_RGB32);
    return view.copy();
  }

 private:
  xcb_connection_t* c_;
};

class ScaledFrames : public ::testing::Test {
 protected:
  void show(int width, int height) {
    window->setGeometry(0, 0, width, height);
    window->show();
    for (int i = 0; i < 50 && !window->isVisible(); ++i) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  void flipFrame() {
    ASSERT_EQ(back->BltFast(0, 0, picture, dd::RECT{0, 0, kFrameWidth, kFrameHeight}, dd::DDBLTFAST_WAIT), dd::DD_OK);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
  }

  // Whether the window shows the quadrants stretched over all of its `width` by `height`.
  ::testing::AssertionResult fillsWindow(int width, int height) {
    const QImage seen = Reader().window(windowId, width, height);
    if (seen.isNull()) return ::testing::AssertionFailure() << "the window could not be read";
    const struct {
      int x, y;
      QRgb colour;
    } points[] = {{width / 4, height / 4, qRgb(255, 255, 0)},      {width * 3 / 4, height / 4, qRgb(0, 255, 255)},
                  {width / 4, height * 3 / 4, qRgb(255, 0, 255)},  {width * 3 / 4, height * 3 / 4, qRgb(255, 160, 0)},
                  {width - 2, height - 2, qRgb(255, 160, 0)},      {1, 1, qRgb(255, 255, 0)}};
    for (const auto& point : points) {
      const QRgb pixel = seen.pixel(point.x, point.y) & 0xffffff;
      if (pixel != (point.colour & 0xffffff)) {
        return ::testing::AssertionFailure() << "(" << point.x << "," << point.y << ") of " << width << "x" << height
                                             << " is " << std::hex << pixel << ", want " << (point.colour & 0xffffff);
      }
    }
    return ::testing::AssertionSuccess();
  }

  void SetUp() override {
    window = std::make_unique<xserver::KeyWindow>();
    show(640, 480);
    windowId = static_cast<xcb_window_t>(window->winId());
    context = std::make_shared<x11::SurfaceContext>();
    primary = x11::createPrimarySurface(context, windowId, kFrameWidth, kFrameHeight, true, true);
    dd::DDSCAPS2 caps;
    caps.lCaps = dd::DDSCAPS_BACKBUFFER;
    back = primary->GetAttachedSurface(caps);
    picture = x11::createOffscreenSurface(context, quadrants(context->layout().format));
  }

  std::unique_ptr<QWidget> window;
  xcb_window_t windowId = XCB_NONE;
  std::shared_ptr<x11::SurfaceContext> context;
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
  dd::SurfaceRef picture;
};

TEST_F(ScaledFrames, AFrameFillsTheWholeWindowAndStillDoesAfterTheWindowIsResized) {
  for (int i = 0; i < 3; ++i) flipFrame();
  EXPECT_TRUE(fillsWindow(640, 480));
  show(1000, 700);
  for (int i = 0; i < 3; ++i) flipFrame();
  EXPECT_TRUE(fillsWindow(1000, 700));
  // The surfaces keep the frame's size whatever the window's.
  dd::DDSURFACEDESC2 desc;
  back->GetSurfaceDesc(desc);
  EXPECT_EQ(desc.lWidth, kFrameWidth);
  EXPECT_EQ(desc.lHeight, kFrameHeight);
}

}  // namespace
