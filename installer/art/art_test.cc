// The checked-in pictures have the sizes and depths the installer needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/test_util.h"

namespace draskel::install {
namespace {

using draskel::testing::readFileBytes;

uint32_t u32(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data.at(at + i));
  return v;
}
uint16_t u16(const std::string& data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data.at(at)) |
                               static_cast<unsigned char>(data.at(at + 1)) << 8);
}

std::string art(const char* name) { return readFileBytes(std::string(DRASKEL_ART_DIR "/") + name); }

struct IconImage {
  int size, bits;
};

// The images of an icon file, each checked against its own header.
std::vector<IconImage> iconImages(const std::string& file) {
  std::vector<IconImage> images;
  EXPECT_EQ(u16(file, 0), 0);
  EXPECT_EQ(u16(file, 2), 1) << "an icon";
  for (int i = 0; i < u16(file, 4); ++i) {
    size_t entry = 6 + 16 * static_cast<size_t>(i);
    int size = static_cast<unsigned char>(file.at(entry));
    int bits = u16(file, entry + 6);
    uint32_t length = u32(file, entry + 8), offset = u32(file, entry + 12);
    EXPECT_LE(offset + length, file.size());
    EXPECT_EQ(u32(file, offset), 40u);
    EXPECT_EQ(u32(file, offset + 4), static_cast<uint32_t>(size));
    EXPECT_EQ(u32(file, offset + 8), static_cast<uint32_t>(2 * size));
    EXPECT_EQ(u16(file, offset + 14), bits);
    size_t row = ((static_cast<size_t>(size) * bits + 31) / 32) * 4;
    size_t maskRow = ((static_cast<size_t>(size) + 31) / 32) * 4;
    size_t palette = bits <= 8 ? (size_t{1} << bits) * 4 : 0;
    EXPECT_EQ(length, 40 + palette + row * size + maskRow * size) << size << "x" << bits;
    images.push_back({size, bits});
  }
  return images;
}

TEST(ArtTest, Picture1Is133By131In24Bits) {
  std::string bmp = art("Picture1.bmp");
  ASSERT_EQ(bmp.size(), 52454u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(bmp, 2), 52454u);
  EXPECT_EQ(u32(bmp, 10), 54u);
  EXPECT_EQ(u32(bmp, 18), 133u);
  EXPECT_EQ(u32(bmp, 22), 131u);
  EXPECT_EQ(u16(bmp, 28), 24);
  EXPECT_EQ(u32(bmp, 30), 0u) << "uncompressed";
}

TEST(ArtTest, WindowIconIsOne16By16ImageIn24Bits) {
  std::string ico = art("Form1.ico");
  EXPECT_EQ(ico.size(), 894u);
  std::vector<IconImage> images = iconImages(ico);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].size, 16);
  EXPECT_EQ(images[0].bits, 24);
}

TEST(ArtTest, ProgramIconHas16And32PixelsIn16And256Colours) {
  std::vector<IconImage> images = iconImages(art("Install.ico"));
  ASSERT_EQ(images.size(), 4u);
  std::vector<std::pair<int, int>> kinds;
  for (const IconImage& image : images) kinds.emplace_back(image.size, image.bits);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::pair<int, int>>{{16, 4}, {16, 8}, {32, 4}, {32, 8}}));
}

}  // namespace
}  // namespace draskel::install
