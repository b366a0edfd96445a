// --plot's picture, drawn on the offscreen platform (its text needs the toolkit's fonts): a panel per mode,
// the missed vblanks of the one with a stop marked in red, none in the steady one.
#include <gtest/gtest.h>

#include <QImage>

#include "mode_tests/frame_files.h"

namespace {

std::vector<dd::FlipStamp> steady(int count) {
  std::vector<dd::FlipStamp> stamps;
  for (int i = 0; i < count; ++i) {
    stamps.push_back({5000000 + static_cast<uint64_t>(i * 16666.67), 1000 + static_cast<uint64_t>(i),
                      static_cast<uint32_t>(i + 1), dd::PresentMode::Flip});
  }
  return stamps;
}

// Pixels of panel `panel` that are the marks' red.
int redPixels(const QImage& plot, int panel) {
  int red = 0;
  for (int y = panel * measure::kPanelHeight; y < (panel + 1) * measure::kPanelHeight; ++y) {
    for (int x = 0; x < plot.width(); ++x) {
      const QColor c = plot.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
    }
  }
  return red;
}

TEST(FramePlot, OnePanelPerModeAndTheMissedVblanksMarkedInTheirs) {
  measure::ModeTestResult first;
  first.requested = "1024x768@60";
  first.nominalHz = 60;
  measure::ModeTestResult second = first;
  second.requested = "800x600";
  measure::ModeTestResult third = first;
  const std::vector<dd::FlipStamp> steadyStamps = steady(60);
  std::vector<dd::FlipStamp> stopped = steady(60);
  for (size_t i = 30; i < stopped.size(); ++i) {
    stopped[i].msc += 5;
    stopped[i].ust += 83333;
  }
  const QImage plot = measure::framesPlot({{&first, &steadyStamps}, {&second, &stopped}, {&third, &steadyStamps}});
  ASSERT_EQ(plot.size(), QSize(measure::kPlotWidth, 3 * measure::kPanelHeight));
  EXPECT_EQ(redPixels(plot, 0), 0);
  EXPECT_GT(redPixels(plot, 1), 10);
  EXPECT_EQ(redPixels(plot, 2), 0);
  // The stop's mark stands where its interval is: right of the panel's middle, as it came after half the frames.
  int leftmost = plot.width();
  for (int y = measure::kPanelHeight; y < 2 * measure::kPanelHeight; ++y) {
    for (int x = 0; x < plot.width(); ++x) {
      const QColor c = plot.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) leftmost = std::min(leftmost, x);
    }
  }
  EXPECT_GT(leftmost, plot.width() * 4 / 10);
}

}  // namespace
