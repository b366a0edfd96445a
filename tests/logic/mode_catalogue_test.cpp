// The mode catalogue's texts and table entries.
#include <gtest/gtest.h>

#include "main_window/mode_catalogue.h"

namespace {

// Sets only the three members that the catalogue's texts and entries are tested on, and checks no
// range, so that cases can pass sizes and depths no real mode has.
dd::DDSURFACEDESC2 mode(int32_t width, int32_t height, int32_t bits) {
  dd::DDSURFACEDESC2 desc;
  desc.lWidth = width;
  desc.lHeight = height;
  desc.ddpfPixelFormat.lRGBBitCount = bits;
  return desc;
}

TEST(ModeCatalogue, EntryTextIsWidthByHeightThenBits) {
  struct Case {
    dd::DDSURFACEDESC2 desc;
    const char* text;
  } cases[] = {
      {mode(800, 600, 16), "800x600 16bpp"},
      {mode(1920, 1080, 32), "1920x1080 32bpp"},
      {mode(0, 0, 0), "0x0 0bpp"},
      {mode(-1, 7, 255), "-1x7 255bpp"},
  };
  // The text is formed without a range check, so -1 is printed as it stands.
  for (const Case& c : cases) EXPECT_EQ(catalogue::entryText(c.desc).toStdString(), c.text);
}

TEST(ModeCatalogue, DetailsPutHeightBeforeWidthAndEndEveryLineWithCR) {
  const QString text = catalogue::detailsText(3, DisplayModeEntry{1024, 768, 32});
  EXPECT_EQ(text.toStdString(),
            "Display Mode index = 3\r   Height = 768\r   Width = 1024\r   Colour Depth = 32\r");
  // asLabelText turns each CR into a line feed and changes nothing else, the last one included.
  EXPECT_EQ(catalogue::asLabelText(text).toStdString(),
            "Display Mode index = 3\n   Height = 768\n   Width = 1024\n   Colour Depth = 32\n");
}

TEST(ModeCatalogue, EntryKeepsTheSizeAndTheDepthWhenItFitsAByte) {
  EXPECT_EQ(catalogue::entryOf(mode(640, 480, 8)), (DisplayModeEntry{640, 480, 8}));
  EXPECT_EQ(catalogue::entryOf(mode(640, 480, 255)), (DisplayModeEntry{640, 480, 255}));
}

// Cut down to a byte, 256 would become 0, 1000 would become 232 and -1 would become 255, so a
// wrong depth would look like a real one. The error prevents that.
TEST(ModeCatalogue, DepthOutsideAByteIsAnError) {
  for (int32_t bits : {256, 1000, -1}) {
    EXPECT_THROW(catalogue::entryOf(mode(640, 480, bits)), dd::DirectDrawError) << bits;
  }
}

}  // namespace
