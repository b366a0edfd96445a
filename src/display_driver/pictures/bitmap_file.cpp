// Reading the picture's bytes once, checking what the path is and what its header says, then decoding those
// bytes with Qt's image readers.
#include "display_driver/pictures/bitmap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "display_driver/dd_error.h"
#include "display_driver/file_name.h"

namespace dd {

namespace {

[[noreturn]] void fail(int32_t code, const QString& path, const std::string& why) {
  throw DirectDrawError(code, fileNameBytes(path).toStdString() + ": " + why);
}

uint32_t le32(const QByteArray& b, int at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Qt's BMP reader keeps the rows it got from a short file without a word; an uncompressed BMP's size is known
// from its header, so a file shorter than that is refused here.
void checkBmpLength(const QByteArray& bytes, const QString& path) {
  const QByteArray head = bytes.left(54);
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return;  // another format: its reader judges it
  if (head.size() < 30) fail(DDERR_INVALIDPARAMS, path, "the BMP header is truncated");
  const uint32_t dataOffset = le32(head, 10);
  const uint32_t infoSize = le32(head, 14);
  if (infoSize < 40 || head.size() < 54) return;  // an old OS/2 header: left to Qt
  const auto width = static_cast<int64_t>(static_cast<int32_t>(le32(head, 18)));
  const auto height = static_cast<int64_t>(static_cast<int32_t>(le32(head, 22)));
  const unsigned bitCount = static_cast<uint8_t>(head[28]) | static_cast<uint8_t>(head[29]) << 8;
  const uint32_t compression = le32(head, 30);
  constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) return;
  // At most 2^31 pixels of 65535 bits a row: the stride fits; its product with the height may not, so the
  // rows' bytes are compared by division.
  const int64_t stride = ((std::abs(width) * bitCount + 31) / 32) * 4;
  const int64_t rows = std::abs(height);
  const int64_t pixelBytes = bytes.size() - static_cast<int64_t>(dataOffset);
  if (pixelBytes < 0 || (rows > 0 && stride > pixelBytes / rows)) {
    fail(DDERR_INVALIDPARAMS, path, "the file is shorter than its BMP header says (truncated)");
  }
}

// The file's bytes, read in one go between two looks at the file: nothing when its length, its times or the
// file itself changed meanwhile (another program writing it), and the read's bytes then mix two versions.
std::optional<QByteArray> readStable(int fd, const struct stat& before, const QString& path) {
  QByteArray bytes(static_cast<qsizetype>(before.st_size), Qt::Uninitialized);
  qsizetype got = 0;
  for (;;) {
    // One byte more than the length: a file that grew meanwhile shows as such.
    if (got == bytes.size()) bytes.resize(got + 1);
    const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(DDERR_GENERIC, path, std::string("cannot be read (") + std::strerror(errno) + ")");
    if (n == 0) break;
    got += n;
    if (got > before.st_size) return std::nullopt;
  }
  bytes.truncate(got);
  struct stat after {};
  if (::fstat(fd, &after) != 0) return std::nullopt;
  const bool same = got == before.st_size && after.st_size == before.st_size && after.st_ino == before.st_ino &&
                    after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                    after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
  if (!same) return std::nullopt;
  return bytes;
}

// The bytes of the regular file `path`, of one version of it.
QByteArray readFile(const QString& path, int64_t largestModePixels) {
  // Opened without blocking and checked on the descriptor itself, so a FIFO never stalls the program.
  const QByteArray name = fileNameBytes(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(DDERR_NOTFOUND, path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  const auto closed = [fd] { ::close(fd); };
  try {
    // A few tries: an editor's save is over in a moment; a file written all the time is refused.
    constexpr int kTries = 5;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) fail(DDERR_INVALIDPARAMS, path, "is not a regular file");
      // Four screens of 32-bit pixels and their headers: more is no picture the run could show.
      constexpr int64_t kHeaders = 65536;
      if (info.st_size > kHeaders && (info.st_size - kHeaders) / 16 > largestModePixels) {
        fail(DDERR_OUTOFMEMORY, path, "it has " + std::to_string(info.st_size) +
                                          " bytes, more than a picture of four times the output's largest mode");
      }
      if (std::optional<QByteArray> bytes = readStable(fd, info, path)) {
        closed();
        return *bytes;
      }
      ::usleep(20000);
    }
    fail(DDERR_GENERIC, path, "it changed while it was read (another program is writing it)");
  } catch (...) {
    closed();
    throw;
  }
}

// Qt's limit on a decoded image (256 MiB by default) refuses pictures an 8K monitor shows. Qt 6 has it
// for the whole process only, so it is raised, never switched off, to what the check below lets through:
// four times the largest mode's pixels at up to 8 bytes each (a 16-bit-per-channel PNG).
void raiseDecodeLimit(int64_t largestModePixels) {
  constexpr int64_t kMiB = 1 << 20;
  const int64_t needed = (4 * 8 * std::max<int64_t>(largestModePixels, 0) + kMiB - 1) / kMiB;
  const int limit = static_cast<int>(std::min<int64_t>(needed, std::numeric_limits<int>::max()));
  if (limit > QImageReader::allocationLimit()) QImageReader::setAllocationLimit(limit);
}

}  // namespace

QImage readBitmapFile(const QString& path, QSize size, int64_t largestModePixels) {
  QByteArray bytes = readFile(path, largestModePixels);
  checkBmpLength(bytes, path);

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  raiseDecodeLimit(largestModePixels);
  QImageReader reader(&buffer);
  // Qt's BMP reader gives a top-down picture's height as its header has it, negative.
  const QSize own(reader.size().width(), std::abs(reader.size().height()));
  if (!own.isValid() || own.isEmpty()) {
    fail(DDERR_INVALIDPARAMS, path, "is not a picture Qt can read (" + reader.errorString().toStdString() + ")");
  }
  if (int64_t{own.width()} * own.height() > 4 * largestModePixels) {
    fail(DDERR_OUTOFMEMORY, path,
         "it has " + std::to_string(own.width()) + "x" + std::to_string(own.height()) +
             " pixels, more than four times the " + std::to_string(largestModePixels) + " of the output's largest mode");
  }
  QImage image = reader.read();
  if (image.isNull()) {
    fail(DDERR_INVALIDPARAMS, path, "cannot be decoded (" + reader.errorString().toStdString() + ")");
  }
  if (!size.isEmpty() && image.size() != size) {
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace dd
