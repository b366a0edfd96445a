// Decoding the picture with Qt's image readers after checking what the path is and what its header says.
#include "display_driver/pictures/bitmap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QImageReader>

#include "display_driver/dd_error.h"
#include "display_driver/file_name.h"

namespace x11 {

namespace {

[[noreturn]] void fail(int32_t code, const QString& path, const std::string& why) {
  throw dd::DirectDrawError(code, "CreateSurfaceFromFile: " + dd::fileNameBytes(path).toStdString() + ": " + why);
}

uint32_t le32(const QByteArray& b, int at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Qt's BMP reader keeps the rows it got from a short file without a word; an uncompressed BMP's size is known
// from its header, so a file shorter than that is refused here.
void checkBmpLength(QFile& file, const QString& path) {
  const QByteArray head = file.peek(54);
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return;  // another format: its reader judges it
  if (head.size() < 30) fail(dd::DDERR_INVALIDPARAMS, path, "the BMP header is truncated");
  const uint32_t dataOffset = le32(head, 10);
  const uint32_t infoSize = le32(head, 14);
  if (infoSize < 40 || head.size() < 54) return;  // an old OS/2 header: left to Qt
  const auto width = static_cast<int64_t>(static_cast<int32_t>(le32(head, 18)));
  const auto height = static_cast<int64_t>(static_cast<int32_t>(le32(head, 22)));
  const unsigned bitCount = static_cast<uint8_t>(head[28]) | static_cast<uint8_t>(head[29]) << 8;
  const uint32_t compression = le32(head, 30);
  constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) return;
  const int64_t stride = ((std::abs(width) * bitCount + 31) / 32) * 4;
  if (static_cast<int64_t>(dataOffset) + stride * std::abs(height) > file.size()) {
    fail(dd::DDERR_INVALIDPARAMS, path, "the file is shorter than its BMP header says (truncated)");
  }
}

}  // namespace

QImage readBitmapFile(const QString& path, QSize size, QImage::Format format, int64_t largestModePixels) {
  // Opened without blocking and checked on the descriptor itself, so a FIFO never stalls the program.
  const QByteArray name = dd::fileNameBytes(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(dd::DDERR_NOTFOUND, path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(dd::DDERR_INVALIDPARAMS, path, "is not a regular file");
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    fail(dd::DDERR_GENERIC, path, "cannot be read");
  }
  checkBmpLength(file, path);

  // No limit of Qt's (it would refuse pictures an 8K monitor shows): the header's size is checked below.
  QImageReader::setAllocationLimit(0);
  QImageReader reader(&file);
  // Qt's BMP reader gives a top-down picture's height as its header has it, negative.
  const QSize own(reader.size().width(), std::abs(reader.size().height()));
  if (!own.isValid() || own.isEmpty()) {
    fail(dd::DDERR_INVALIDPARAMS, path, "is not a picture Qt can read (" + reader.errorString().toStdString() + ")");
  }
  if (int64_t{own.width()} * own.height() > 4 * largestModePixels) {
    fail(dd::DDERR_OUTOFMEMORY, path,
         "it has " + std::to_string(own.width()) + "x" + std::to_string(own.height()) +
             " pixels, more than four times the " + std::to_string(largestModePixels) + " of the output's largest mode");
  }
  QImage image = reader.read();
  if (image.isNull()) {
    fail(dd::DDERR_INVALIDPARAMS, path, "cannot be decoded (" + reader.errorString().toStdString() + ")");
  }
  if (!size.isEmpty() && image.size() != size) {
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(format);
}

}  // namespace x11
