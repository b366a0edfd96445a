// Reading a picture file for CreateSurfaceFromFile: checked before it is opened and before it is decoded,
// so that a FIFO, a folder, a truncated or an absurdly large file is an error and never a hang.
#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

namespace x11 {

// The picture in `path` in `format`, smoothly scaled to `size` (its own size when `size` is empty). A picture
// of more than four times `largestModePixels` is refused from its header, before it is decoded: a few bytes
// of RLE or PNG can claim 8190x8190 pixels, while an 8K picture for an 8K monitor still shows.
QImage readBitmapFile(const QString& path, QSize size, QImage::Format format, int64_t largestModePixels);

}  // namespace x11
