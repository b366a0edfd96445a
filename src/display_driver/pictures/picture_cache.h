// The pictures the test runs have read, kept from one run to the next: decoding and smoothly scaling the
// backdrop takes longer than the whole mode switch, and the file rarely changes between runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

namespace dd {

// What tells one state of a file from another: the file itself (device, inode), its length and its times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t length = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds; also moves when the file is replaced by one with an old mtime
  bool operator==(const FileStamp&) const = default;
};

class PictureCache {
 public:
  // The picture in `path`, scaled to `size` (its own when empty): the one made last time when the file has
  // not changed since, else read anew (and failing as readBitmapFile fails, with `largestModePixels` the
  // pixels of the output's largest mode).
  QImage picture(const QString& path, QSize size, int64_t largestModePixels);

 private:
  struct Entry {
    QString path;
    QSize size;
    FileStamp stamp;
    QImage image;
  };
  std::vector<Entry> entries_;  // the most recently used first
};

}  // namespace dd
