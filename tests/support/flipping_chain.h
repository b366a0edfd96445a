// What a test run makes, made the same way for the driver's tests: the key window, the primary flipping
// chain of one back buffer, and an off-screen surface filled from a picture file.
#pragma once

#include <cstdint>
#include <memory>

#include <QSize>
#include <QString>
#include <QWidget>

#include "display_driver/directdraw.h"
#include "display_driver/pictures/bitmap_file.h"

namespace xserver {

// As the program's key window: Qt paints nothing into it (the tests' passes of Qt's event loop would
// otherwise paint the widget's background over the frames on an expose).
class KeyWindow : public QWidget {
 public:
  KeyWindow()
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {}
};

// The key window of a run, shown as the program shows it before the mode is set.
inline std::unique_ptr<QWidget> showKeyWindow() {
  auto w = std::make_unique<KeyWindow>();
  w->setGeometry(0, 0, 320, 240);
  w->show();
  return w;
}

struct FlippingChain {
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
};

inline FlippingChain createFlippingChain(dd::DirectDraw7& display) {
  dd::DDSURFACEDESC2 desc;
  desc.lFlags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.lCaps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
  desc.lBackBufferCount = 1;
  FlippingChain chain;
  chain.primary = display.CreateSurface(desc);
  dd::DDSCAPS2 caps;
  caps.lCaps = dd::DDSCAPS_BACKBUFFER;
  chain.back = chain.primary->GetAttachedSurface(caps);
  return chain;
}

// The picture file read as a test run reads it (four times the surface's pixels allowed), then shown.
inline dd::SurfaceRef createPictureSurface(dd::DirectDraw7& display, const QString& path, int32_t width,
                                           int32_t height) {
  const dd::PictureFile picture{path, dd::readBitmapFile(path, QSize(width, height), int64_t{width} * height)};
  dd::DDSURFACEDESC2 desc;
  desc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  desc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  desc.lWidth = width;
  desc.lHeight = height;
  return display.CreateSurfaceFromFile(picture, desc);
}

}  // namespace xserver
