// The scaled pictures kept between test runs: served again while the file is as it was, read anew when it
// has changed in any way a user changes it, and never served for a file that is gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "display_driver/dd_error.h"
#include "display_driver/pictures/picture_cache.h"

namespace {

namespace fs = std::filesystem;

constexpr QImage::Format kFormat = QImage::Format_RGB32;
const QSize kScreen(64, 48);

void writePicture(const fs::path& path, QColor colour) {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("valdoro-picture-cache-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    file = folder / "backdrop.bmp";
    path = QString::fromStdString(file.string());
    writePicture(file, Qt::red);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  fs::path file;
  QString path;
  x11::PictureCache cache;
};

TEST_F(PictureCacheTest, AnUnchangedFileIsServedFromTheCacheAtEachSize) {
  const QImage first = cache.picture(path, kScreen, kFormat);
  EXPECT_EQ(first.size(), kScreen);
  EXPECT_EQ(centre(first), QColor(Qt::red));
  // The same pixels, not a copy: nothing was decoded or scaled again.
  EXPECT_EQ(cache.picture(path, kScreen, kFormat).constBits(), first.constBits());
  const QImage other = cache.picture(path, QSize(32, 24), kFormat);
  EXPECT_EQ(other.size(), QSize(32, 24));
  EXPECT_EQ(cache.picture(path, kScreen, kFormat).constBits(), first.constBits());
  EXPECT_EQ(cache.picture(path, QSize(), kFormat).size(), QSize(16, 12));
}

TEST_F(PictureCacheTest, AChangedFileIsReadAgain) {
  struct Case {
    const char* how;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases{
      // In place, as an editor saves; its time set apart in case both writes fall in one clock tick.
      {"rewritten in place", [](const fs::path& f) {
         writePicture(f, Qt::blue);
         fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
       }},
      // Replaced by another file (cp -p of an older picture keeps the old time; the inode differs).
      {"replaced by a file with an older time", [](const fs::path& f) {
         const fs::path other = f.parent_path() / "other.bmp";
         writePicture(other, Qt::blue);
         fs::last_write_time(other, fs::last_write_time(f) - std::chrono::hours(24));
         fs::rename(other, f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    writePicture(file, Qt::red);
    ASSERT_EQ(centre(cache.picture(path, kScreen, kFormat)), QColor(Qt::red));
    c.change(file);
    const QImage again = cache.picture(path, kScreen, kFormat);
    EXPECT_EQ(again.size(), kScreen);
    EXPECT_EQ(centre(again), QColor(Qt::blue)) << "the old picture was served";
  }
}

TEST_F(PictureCacheTest, AFileThatIsGoneFailsAsWithoutTheCache) {
  cache.picture(path, kScreen, kFormat);
  fs::remove(file);
  try {
    cache.picture(path, kScreen, kFormat);
    ADD_FAILURE() << "a picture was served for a file that is gone";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_NOTFOUND) << e.what();
  }
}

}  // namespace
