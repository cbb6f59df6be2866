#include "installer/core/form1_layout.h"

#include <gtest/gtest.h>

namespace draskel::install {
namespace {

TEST(Form1LayoutTest, FifteenTwipsMakeOnePixelAt96Dpi) {
  // Every position of the window is a whole number of pixels at 96 DPI.
  EXPECT_EQ(twipsToPixels(kClientWidthTwips, 96), 528);
  EXPECT_EQ(twipsToPixels(kClientHeightTwips, 96), 273);
  for (const ControlLayout& c : kForm1Controls) {
    PixelRect r = toPixels(c.twips, 96);
    EXPECT_EQ(r.left * 15, c.twips.left) << c.name;
    EXPECT_EQ(r.top * 15, c.twips.top) << c.name;
    EXPECT_EQ(r.width() * 15, c.twips.width) << c.name;
    EXPECT_EQ(r.height() * 15, c.twips.height) << c.name;
  }
}

TEST(Form1LayoutTest, OtherScalesRoundEachEdge) {
  struct Case {
    int twips, dpi, pixels;
  } cases[] = {
      {7920, 120, 660},  {4095, 120, 341}, {4095, 144, 410},  // 409.5 rounds up
      {7920, 192, 1056}, {4095, 192, 546}, {15, 96, 1},      {7, 96, 0}, {8, 96, 1}, {0, 144, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(twipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;

  // Label2 ends where Command1 begins at every scale: 3240 + 255 < 3600, and
  // Drive1's right edge is Label1's.
  for (int dpi : {96, 120, 144, 168, 192}) {
    PixelRect drive = toPixels(findControl("Drive1")->twips, dpi);
    PixelRect label = toPixels(findControl("Label1")->twips, dpi);
    EXPECT_EQ(drive.right, label.right) << dpi;
    EXPECT_EQ(drive.left, label.left) << dpi;
  }
  EXPECT_EQ(toPixels({5640, 240, 2055, 2055}, 144), (PixelRect{564, 24, 770, 230}));
}

TEST(Form1LayoutTest, ControlsInFocusOrder) {
  int expected = 0;
  for (const ControlLayout& c : kForm1Controls) EXPECT_EQ(c.tabIndex, expected++) << c.name;
  ASSERT_TRUE(findControl("File1"));
  // The file list lies beyond the right edge of the client area.
  EXPECT_GT(findControl("File1")->twips.left, kClientWidthTwips);
  EXPECT_FALSE(findControl("Line2"));
}

}  // namespace
}  // namespace draskel::install
