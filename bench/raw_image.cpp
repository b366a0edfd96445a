// Reading the bench's raw pictures and uploading them to the X server.
#include "raw_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

// Loads raw 4-byte pixels, converts them to premultiplied BGRA and sends them to an X pixmap in
// horizontal bands. A file whose length differs from the asked size is rejected, which also
// catches one that could not be opened.
std::vector<uint8_t> readRaw(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    throw std::runtime_error(path + ": not a " + std::to_string(width) + "x" + std::to_string(height) +
                             " picture of 4 bytes per pixel");
  }
  return bytes;
}

void putPixels(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, uint8_t depth, int width, int height,
               const uint8_t* bgra) {
  const size_t stride = static_cast<size_t>(width) * 4;
  // At width 1920 a row takes 7680 bytes, giving 34 rows per band. Rows longer than 256 KiB would
  // give 0 and stall the loop, hence the minimum of 1.
  const int rows = std::max(1, static_cast<int>((256 * 1024) / stride));
  for (int y = 0; y < height; y += rows) {
    const int n = std::min(rows, height - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(n), 0,
                  static_cast<int16_t>(y), 0, depth, static_cast<uint32_t>(stride * static_cast<size_t>(n)),
                  bgra + stride * static_cast<size_t>(y));
  }
}

std::vector<uint8_t> premultipliedBgra(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    // Swaps red and blue while scaling by alpha, rounding down: 200 at alpha 128 becomes 25600 /
    // 255 = 100.
    out[i + 0] = static_cast<uint8_t>(rgba[i + 2] * a / 255);
    out[i + 1] = static_cast<uint8_t>(rgba[i + 1] * a / 255);
    out[i + 2] = static_cast<uint8_t>(rgba[i + 0] * a / 255);
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

}  // namespace bench
