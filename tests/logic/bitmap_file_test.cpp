// The pictures of the test runs: a file that is gone, top-down BMPs shown upright, headers that claim more
// than the file holds, pictures of more than four screens refused from their header, and a folder whose name
// is not UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>

#include "display_driver/dd_error.h"
#include "display_driver/file_name.h"
#include "display_driver/pictures/bitmap_file.h"

namespace {

namespace fs = std::filesystem;

const QSize kScreen(64, 48);

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void writePicture(const fs::path& path, QColor colour, QSize size = QSize(16, 12)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "BMP"));
  writeBytes(path, bytes.toStdString());
}

std::string le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// A BMP file's two headers (BITMAPINFOHEADER) for `pixelBytes` after a palette of `paletteSize` entries.
std::string bmpHeaders(int32_t width, int32_t height, int bitCount, int compression, size_t paletteSize, size_t pixelBytes) {
  const size_t offset = 14 + 40 + 4 * paletteSize;
  return "BM" + le(static_cast<uint32_t>(offset + pixelBytes), 4) + le(0, 4) + le(static_cast<uint32_t>(offset), 4) +
         le(40, 4) + le(static_cast<uint32_t>(width), 4) + le(static_cast<uint32_t>(height), 4) + le(1, 2) +
         le(static_cast<uint32_t>(bitCount), 2) + le(static_cast<uint32_t>(compression), 4) +
         le(static_cast<uint32_t>(pixelBytes), 4) + le(2835, 4) + le(2835, 4) + le(static_cast<uint32_t>(paletteSize), 4) +
         le(0, 4);
}

// A 16x12 top-down BMP (negative height): its first rows, the picture's top half, red, the others blue.
std::string topDownBitmap(int bitCount) {
  constexpr int kWidth = 16, kHeight = 12;
  const std::string palette = bitCount == 8 ? le(0x00FF0000, 4) + le(0x000000FF, 4) : "";
  std::string rows;
  for (int y = 0; y < kHeight; ++y) {
    const bool top = y < kHeight / 2;
    for (int x = 0; x < kWidth; ++x) {
      if (bitCount == 8) rows += static_cast<char>(top ? 0 : 1);
      if (bitCount >= 24) rows += top ? std::string("\0\0\xff", 3) : std::string("\xff\0\0", 3);
      if (bitCount == 32) rows += '\0';
    }
  }
  return bmpHeaders(kWidth, -kHeight, bitCount, 0, palette.size() / 4, rows.size()) + palette + rows;
}

QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

class BitmapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("valdoro-bitmap-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    file = folder / "backdrop.bmp";
    path = QString::fromStdString(file.string());
    writePicture(file, Qt::red);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The picture as a run on a screen of kScreen's size asks for it.
  QImage picture(QSize size) {
    return dd::readBitmapFile(path, size, int64_t{kScreen.width()} * kScreen.height());
  }

  fs::path folder;
  fs::path file;
  QString path;
};

TEST_F(BitmapFileTest, AFileThatIsGoneFailsAsNotFound) {
  picture(kScreen);
  fs::remove(file);
  try {
    picture(kScreen);
    ADD_FAILURE() << "a picture was served for a file that is gone";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_NOTFOUND) << e.what();
  }
}

TEST_F(BitmapFileTest, TopDownBitmapsShowUpright) {
  for (const int bitCount : {8, 24, 32}) {
    SCOPED_TRACE(std::to_string(bitCount) + " bits per pixel");
    writeBytes(file, topDownBitmap(bitCount));
    const QImage image = picture(QSize());
    ASSERT_EQ(image.size(), QSize(16, 12));
    EXPECT_EQ(image.pixelColor(8, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(8, 10), QColor(Qt::blue));
  }
}

TEST_F(BitmapFileTest, APictureOfMoreThanFourScreensIsRefusedFromItsHeader) {
  // A PNG's header and an empty data chunk: only the header can refuse it, decoding would fail.
  const auto pngOfSize = [](uint32_t width, uint32_t height) {
    const auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk = [&be](const std::string& type, const std::string& data) {
      uint32_t crc = 0xFFFFFFFF;
      for (const char byte : type + data) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
      }
      return be(static_cast<uint32_t>(data.size())) + type + data + be(~crc);
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5)) + chunk("IDAT", "") +
           chunk("IEND", "");
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      // 8190x8190 from a kilobyte: one end-of-bitmap code after an empty palette.
      {"an RLE8 bitmap", bmpHeaders(8190, 8190, 8, 1, 256, 2) + std::string(1024, '\0') + std::string("\0\1", 2)},
      {"a PNG named .bmp", pngOfSize(8190, 8190)},
      {"a PNG one pixel over four screens", pngOfSize(4 * 64 + 1, 48)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(file, c.bytes);
    try {
      picture(kScreen);
      ADD_FAILURE() << "the picture was decoded";
    } catch (const dd::DirectDrawError& e) {
      EXPECT_EQ(e.code(), dd::DDERR_OUTOFMEMORY) << e.what();
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  // Four screens exactly still show.
  writePicture(file, Qt::green, QSize(4 * 64, 48));
  EXPECT_EQ(centre(picture(QSize())), QColor(Qt::green));
}

// A 70-byte BMP claiming INT32_MAX x INT32_MAX pixels of 32 bits: its rows' bytes overflow 64 bits (the
// sanitizer build stops on it), and the file is refused as truncated.
TEST_F(BitmapFileTest, AHeaderWhoseRowsOverflowIsRefusedAsTruncated) {
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  const std::string bytes = bmpHeaders(kMost, kMost, 32, 0, 0, 16) + std::string(16, '\0');
  ASSERT_EQ(bytes.size(), 70u);
  writeBytes(file, bytes);
  try {
    picture(kScreen);
    ADD_FAILURE() << "the picture was decoded";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_EQ(e.code(), dd::DDERR_INVALIDPARAMS) << e.what();
    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
  }
}

// Qt's own limit on a decoded image stays on: raised for a large output, never switched off.
TEST_F(BitmapFileTest, QtsDecodeLimitStaysOn) {
  picture(kScreen);
  EXPECT_GT(QImageReader::allocationLimit(), 0);
  writePicture(file, Qt::blue, QSize(32, 24));
  dd::readBitmapFile(path, QSize(), int64_t{7680} * 4320);
  EXPECT_GE(QImageReader::allocationLimit(), 4 * 8 * 7680 * 4320 / (1 << 20));
}

// Another program rewrites the file in place all the while (cut short, then written in pieces): each read
// gives one whole version of it, or fails, but never a picture made of two versions or of a short file.
TEST_F(BitmapFileTest, AFileRewrittenWhileItIsReadGivesOneWholeVersionOrFails) {
  const auto bitmap = [](const std::string& pixel) {
    std::string rows;
    for (int i = 0; i < 64 * 48; ++i) rows += pixel;
    return bmpHeaders(64, 48, 24, 0, 0, rows.size()) + rows;
  };
  const std::string versions[] = {bitmap(std::string("\0\0\xff", 3)), bitmap(std::string("\xff\0\0", 3))};
  writeBytes(file, versions[0]);
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (int k = 0; writing; ++k) {
      const std::string& bytes = versions[k % 2];
      std::FILE* f = std::fopen(file.c_str(), "r+b");
      if (f == nullptr) continue;
      [[maybe_unused]] const int cut = ::ftruncate(::fileno(f), 0);
      for (size_t at = 0; at < bytes.size(); at += 2048) {
        std::fwrite(bytes.data() + at, 1, std::min<size_t>(2048, bytes.size() - at), f);
        std::fflush(f);
      }
      std::fclose(f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 300; ++i) {
    try {
      const QImage image = dd::readBitmapFile(path, QSize(), 64 * 48);
      const QColor first = image.pixelColor(0, 0);
      bool one = first == QColor(Qt::red) || first == QColor(Qt::blue);
      for (int y = 0; y < image.height() && one; ++y) one = image.pixelColor(63, y) == first;
      EXPECT_TRUE(one) << "read " << i << " mixes two versions";
    } catch (const dd::DirectDrawError&) {
      // Refused (cut short, or changing while read): the run would not start.
    }
  }
  writing = false;
  writer.join();
  // Whether a read lands between two rewrites depends on the machine's load; once the file rests, the
  // read gives the version written last.
  writeBytes(file, versions[1]);
  EXPECT_EQ(dd::readBitmapFile(path, QSize(), 64 * 48).pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(BitmapFileTest, AFolderWhoseNameIsNotUtf8IsFoundAndNamedAsItIs) {
  const std::string latin1 = folder.string() + "/latin1_\xfc\xe9_dir";
  fs::create_directories(latin1);
  writePicture(latin1 + "/backdrop.bmp", Qt::red);
  path = dd::fileNameFromBytes(latin1 + "/backdrop.bmp");
  EXPECT_EQ(centre(picture(kScreen)), QColor(Qt::red));
  fs::remove(latin1 + "/backdrop.bmp");
  try {
    picture(kScreen);
    ADD_FAILURE() << "a picture was served for a file that is gone";
  } catch (const dd::DirectDrawError& e) {
    EXPECT_NE(std::string(e.what()).find(latin1 + "/backdrop.bmp"), std::string::npos) << e.what();
  }
}

}  // namespace
