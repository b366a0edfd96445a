// Matching the root visual to a QImage format, and uploading images with PutImage in row bands.
#include "display_driver/x11/draw/pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

// The screen names its root visual only by id, so the visuals of each depth are searched for it.
// The result points into the connection's setup data: it must not be freed, nor used after the
// connection closes.
const xcb_visualtype_t* rootVisual(const Connection& c) {
  for (auto depths = xcb_screen_allowed_depths_iterator(c.screen); depths.rem > 0; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == c.screen->root_visual) return visuals.data;
    }
  }
  return nullptr;
}

// Keeps each band well under the server's request limit, and the client's buffer small.
constexpr size_t kBandBytes = 1 << 20;

}  // namespace

PixelLayout rootPixelLayout(const Connection& c) {
  struct Known {
    int32_t bitsPerPixel;
    uint32_t red, green, blue;
    QImage::Format format;
  };
  // Bits per pixel alone cannot choose a row: the two 16-bit ones differ in their masks, green
  // having six bits in 0x07e0 and five in 0x03e0.
  static constexpr std::array<Known, 5> known{{
      {32, 0xff0000, 0x00ff00, 0x0000ff, QImage::Format_RGB32},
      {32, 0x0000ff, 0x00ff00, 0xff0000, QImage::Format_RGBX8888},
      {32, 0x3ff00000, 0x000ffc00, 0x000003ff, QImage::Format_RGB30},
      {16, 0xf800, 0x07e0, 0x001f, QImage::Format_RGB16},
      {16, 0x7c00, 0x03e0, 0x001f, QImage::Format_RGB555},
  }};
  const xcb_visualtype_t* visual = rootVisual(c);
  PixelLayout layout;
  layout.depth = c.screen->root_depth;
  layout.bitsPerPixel = rootBitsPerPixel(c);
  if (visual != nullptr) {
    layout.redMask = visual->red_mask;
    layout.greenMask = visual->green_mask;
    layout.blueMask = visual->blue_mask;
  }
  // The masks describe a pixel as a number, not as bytes in memory. Image bytes are sent
  // unconverted, so equal masks mean equal bytes only when server and host order them alike.
  const bool serverLittleEndian = xcb_get_setup(c.xcb)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const bool hostLittleEndian = std::endian::native == std::endian::little;
  for (const Known& k : known) {
    // Other visual classes are turned away even with matching masks, because their pixel values go
    // through a colormap. A root visual that was not found also ends in the throw below.
    if (visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && serverLittleEndian == hostLittleEndian &&
        k.bitsPerPixel == layout.bitsPerPixel && k.red == layout.redMask && k.green == layout.greenMask &&
        k.blue == layout.blueMask) {
      layout.format = k.format;
      return layout;
    }
  }
  throw dd::DirectDrawError(dd::DDERR_INVALIDPIXELFORMAT,
                            "X11: no image format for the root visual (depth " + std::to_string(layout.depth) + ", " +
                                std::to_string(layout.bitsPerPixel) + " bits per pixel)");
}

void putImage(xcb_connection_t* xcb, xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& image,
              const std::string& what) {
  // Includes the padding at the end of each line, so it can exceed width times pixel size. It
  // divides the limit below, so the image must not be null.
  const auto lineBytes = static_cast<size_t>(image.bytesPerLine());
  // The maximum request length counts four-byte units, and the 64 bytes taken off leave room for
  // the request's header. A maximum of 65535 gives 262076 bytes, or 34 rows of 7680 bytes each.
  const size_t limit = std::min<size_t>(kBandBytes, static_cast<size_t>(xcb_get_maximum_request_length(xcb)) * 4 - 64);
  // At least one row, or the loop below would never advance.
  const int bandRows = std::max<int>(1, static_cast<int>(limit / lineBytes));
  std::vector<xcb_void_cookie_t> bands;
  for (int top = 0; top < image.height(); top += bandRows) {
    const int rows = std::min(bandRows, image.height() - top);
    // Sending does not wait for an answer; the cookies are kept so that all bands are on their way
    // before the first wait.
    bands.push_back(xcb_put_image_checked(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                                          static_cast<uint16_t>(image.width()), static_cast<uint16_t>(rows), 0,
                                          static_cast<int16_t>(top), 0, depth,
                                          static_cast<uint32_t>(lineBytes * static_cast<size_t>(rows)),
                                          image.constScanLine(top)));
  }
  // Every band is checked, so that a failure of one does not reach the connection's event queue later.
  xcb_generic_error_t* first = nullptr;
  // Only the first error is kept for the exception; later ones are freed here. Throwing waits
  // until the loop is done, so no band stays unchecked.
  for (const xcb_void_cookie_t band : bands) {
    xcb_generic_error_t* error = xcb_request_check(xcb, band);
    if (first == nullptr) {
      first = error;
    } else {
      std::free(error);
    }
  }
  throwIfError(xcb, first, dd::DDERR_GENERIC, what + ": PutImage of " + std::to_string(image.width()) + "x" +
                                                   std::to_string(image.height()));
}

}  // namespace x11
