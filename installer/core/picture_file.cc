#include "installer/core/picture_file.h"

#include <cstdint>

namespace draskel::install {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kRgb = 0, kBitFields = 3;

uint32_t fixed(std::string_view bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

std::optional<PictureLayout> pictureLayout(std::string_view file) {
  // The file header, and the info header's size, width, height, planes,
  // bit count, compression and colours used, all at fixed places.
  if (file.size() < kFileHeaderSize + 40 || file.substr(0, 2) != "BM") return std::nullopt;
  const uint64_t bitsOffset = fixed(file, 10, 4);
  const uint32_t headerSize = fixed(file, 14, 4);
  const int32_t width = static_cast<int32_t>(fixed(file, 18, 4));
  const int32_t height = static_cast<int32_t>(fixed(file, 22, 4));
  const uint32_t planes = fixed(file, 26, 2), bitCount = fixed(file, 28, 2);
  const uint32_t compression = fixed(file, 30, 4), coloursUsed = fixed(file, 46, 4);

  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    return std::nullopt;
  if (width <= 0 || width > kLargestPictureSide || height == 0 || height < -kLargestPictureSide ||
      height > kLargestPictureSide || planes != 1)
    return std::nullopt;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return std::nullopt;
  const bool masks = compression == kBitFields;
  if (compression != kRgb && !(masks && (bitCount == 16 || bitCount == 32))) return std::nullopt;

  const uint64_t paletteLimit = bitCount <= 8 ? (1u << bitCount) : 256;
  if (coloursUsed > paletteLimit) return std::nullopt;
  const uint64_t colours = bitCount <= 8 && coloursUsed == 0 ? paletteLimit : coloursUsed;
  // Masks follow a 40-byte header; the larger headers hold them.
  const uint64_t infoEnd =
      kFileHeaderSize + headerSize + (masks && headerSize == 40 ? 12 : 0) + 4 * colours;
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4;
  const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
  if (infoEnd > file.size() || bitsOffset < infoEnd || bitsOffset > file.size() ||
      rowBytes * rows > file.size() - bitsOffset)
    return std::nullopt;
  return PictureLayout{kFileHeaderSize,
                       static_cast<size_t>(infoEnd - kFileHeaderSize),
                       static_cast<size_t>(bitsOffset),
                       static_cast<size_t>(rowBytes * rows),
                       width,
                       height};
}

}  // namespace draskel::install
