// The icon: both sizes in at most 16 colours, a blue disc with a yellow X and its black shadow.
#include <gtest/gtest.h>

#include <set>

#include "main_window/icon.h"

namespace {

TEST(Icon, BothSizesUseSixteenColoursForABlueDiscWithAYellowXAndABlackShadow) {
  for (int size : {32, 16}) {
    SCOPED_TRACE(size);
    const QImage image = icon::draw(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_LE(image.colorCount(), 16);
    std::set<QRgb> used;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) used.insert(image.pixel(x, y));
    }
    EXPECT_EQ(used, (std::set<QRgb>{qRgba(0, 0, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 0, 0)}));
    EXPECT_EQ(image.pixel(size / 2, size / 2), qRgb(255, 255, 0)) << "the X crosses in the middle";
    EXPECT_EQ(image.pixel(size / 2, size / 8), qRgb(0, 0, 255)) << "the disc shows above the X";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners are outside the disc";
  }
}

}  // namespace
