// Reading a picture file for a test run: checked before it is opened and before it is decoded, so that a
// FIFO, a folder, a truncated or an absurdly large file is an error and never a hang; read once into memory,
// so that the checks and the decoder see the same bytes even while another program rewrites the file.
#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

namespace dd {

// The picture in `path`, smoothly scaled to `size` (its own size when `size` is empty), as opaque 32-bit
// pixels (QImage::Format_RGB32). A picture of more than four times `largestModePixels` is refused from its
// header, before it is decoded: a few bytes of RLE or PNG can claim 8190x8190 pixels, while an 8K picture for
// an 8K monitor still shows. A file that changes while it is read is read again, and refused when it keeps
// changing.
QImage readBitmapFile(const QString& path, QSize size, int64_t largestModePixels);

}  // namespace dd
