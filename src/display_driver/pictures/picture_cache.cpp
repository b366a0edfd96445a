// Keeping the scaled pictures of the test runs per path and size while their file stays as it was.
#include "display_driver/pictures/picture_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "display_driver/file_name.h"
#include "display_driver/pictures/bitmap_file.h"

namespace dd {

namespace {

// A few sizes, as a user tries modes in turn; each is a screenful of pixels.
constexpr size_t kPicturesHeld = 3;

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::optional<FileStamp> stampOf(const QString& path) {
  struct stat info {};
  if (::stat(fileNameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace

QImage PictureCache::picture(const QString& path, QSize size, int64_t largestModePixels) {
  const auto same = [&](const Entry& e) { return e.path == path && e.size == size; };
  const auto found = std::find_if(entries_.begin(), entries_.end(), same);
  // Taken before the file is read: a change while it is read then shows as a new stamp next time.
  const std::optional<FileStamp> stamp = stampOf(path);
  if (found != entries_.end() && stamp && found->stamp == *stamp) {
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().image;
  }
  if (found != entries_.end()) entries_.erase(found);
  QImage image = readBitmapFile(path, size, largestModePixels);
  if (!stamp) return image;
  entries_.insert(entries_.begin(), Entry{path, size, *stamp, image});
  if (entries_.size() > kPicturesHeld) entries_.erase(entries_.begin() + kPicturesHeld, entries_.end());
  return image;
}

}  // namespace dd
