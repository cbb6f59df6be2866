#include "img/img_format.h"

#include <cstring>

namespace draskel {

namespace {

// Copies n <= 24 bytes with a few fixed-size moves, overlapping where n is
// not a power of two: names are short and copied by the thousand.
inline void copyShortName(char* dst, const char* src, size_t n) {
  if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

}  // namespace

void DirectoryRecord::encodeTo(const ImgEntry& entry, char* dst) {
  // offset, sizeSectors and altSizeSectors as u32, u16, u16 in one go.
  encodeFixed64(dst, uint64_t{entry.offset} | uint64_t{entry.sizeSectors} << 32 |
                         uint64_t{entry.altSizeSectors} << 48);
  std::memset(dst + 8, 0, 24);
  const size_t n = entry.name.size() < kNameField ? entry.name.size() : kNameField;
  copyShortName(dst + 8, entry.name.data(), n);
}

void DirectoryRecord::decodeFrom(const char* src, ImgEntry* entry) {
  entry->offset = decodeFixed32(src);
  entry->sizeSectors = decodeFixed16(src + 4);
  entry->altSizeSectors = decodeFixed16(src + 6);
  const char* field = src + 8;
  size_t length = 0;
  while (length < kNameField && field[length] != '\0') ++length;
  entry->name.assign(field, length);
  entry->hash = nameHash(entry->name);
}

void DirectoryRecord::decodeTable(const char* src, size_t count, std::vector<ImgEntry>* entries,
                                  std::vector<uint32_t>* unendedNames) {
  entries->resize(count);
  for (size_t i = 0; i < count; ++i) {
    ImgEntry& entry = (*entries)[i];
    decodeFrom(src + i * kSize, &entry);
    if (entry.name.size() == kNameField) unendedNames->push_back(static_cast<uint32_t>(i));
  }
}

void encodeTrailerMark(char* dst) {
  // Any fixed value serves: no reader looks at it.
  static constexpr char kPhrase[kTrailerMarkSize + 1] = "Draskel archive directory ends. ";
  for (size_t i = 0; i < kTrailerMarkSize; ++i)
    dst[i] = static_cast<char>((static_cast<unsigned char>(kPhrase[i]) - i + 7) & 0xFF);
}

}  // namespace draskel
