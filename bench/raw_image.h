// Raw pictures made by the bench script with ImageMagick: BGRA bytes for X pixmaps, RGBA for SDL surfaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace bench {

// The whole file; throws std::runtime_error when it cannot be read or is not width × height × 4 bytes.
std::vector<uint8_t> readRaw(const std::string& path, int width, int height);

// Uploads 32-bit pixels to a pixmap of that depth (24 or 32) in slices that fit any request size.
void putPixels(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, uint8_t depth, int width, int height,
               const uint8_t* bgra);

// RGBA with straight alpha to premultiplied BGRA, the bytes of RENDER's a8r8g8b8 on a little-endian server.
std::vector<uint8_t> premultipliedBgra(const std::vector<uint8_t>& rgba);

}  // namespace bench
