// The screen's pixel layout as a QImage format, and copying images into the server's pixmaps.
#pragma once

#include <cstdint>
#include <string>

#include <QImage>
#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

struct PixelLayout {
  uint8_t depth = 0;
  int32_t bitsPerPixel = 0;
  QImage::Format format = QImage::Format_Invalid;  // the same bytes as a ZPixmap of the root visual
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
};

// The root visual's layout; throws DDERR_INVALIDPIXELFORMAT for one Qt has no format for (palettes).
PixelLayout rootPixelLayout(const Connection& connection);

// Writes `image` (already in the drawable's layout, depth `depth`) at (0, 0), in requests the server accepts,
// and waits until the server has taken them; an X error throws DirectDrawError(DDERR_GENERIC) naming `what`.
void putImage(xcb_connection_t* xcb, xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& image,
              const std::string& what);

}  // namespace x11
