// Reading a picture file for CreateSurfaceFromFile: checked before it is opened and before it is decoded,
// so that a FIFO, a folder, a truncated or an absurdly large file is an error and never a hang.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace x11 {

// The picture in `path` in `format`, smoothly scaled to `size` (its own size when `size` is empty).
QImage readBitmapFile(const QString& path, QSize size, QImage::Format format);

}  // namespace x11
