#include "installer/core/form1_layout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace draskel::install {
namespace {

TEST(Form1LayoutTest, FifteenTwipsMakeOnePixelAt96Dpi) {
  // Every position of the window is a whole number of pixels at 96 DPI.
  EXPECT_EQ(twipsToPixels(kClientWidthTwips, 96), 528);
  EXPECT_EQ(twipsToPixels(kClientHeightTwips, 96), 273);
  EXPECT_EQ(twipsToPixels(kClientHeightTwips + kModsBandHeightTwips, 96), 393);
  std::vector<ControlLayout> all(std::begin(kControls), std::end(kControls));
  all.insert(all.end(), std::begin(kModsControls), std::end(kModsControls));
  for (const ControlLayout& c : all) {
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

  // The drive list's edges are the prompt's at every scale.
  for (int dpi : {96, 120, 144, 168, 192}) {
    PixelRect drive = toPixels(findControl("driveList")->twips, dpi);
    PixelRect label = toPixels(findControl("prompt")->twips, dpi);
    EXPECT_EQ(drive.right, label.right) << dpi;
    EXPECT_EQ(drive.left, label.left) << dpi;
  }
  EXPECT_EQ(toPixels({5640, 240, 2055, 2055}, 144), (PixelRect{564, 24, 770, 230}));
}

}  // namespace
}  // namespace draskel::install
