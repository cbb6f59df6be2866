// The on-disk records of IMG directories. Every number is little-endian and
// is encoded and decoded byte by byte, whatever the machine's byte order.
#ifndef DRASKEL_IMG_IMG_FORMAT_H_
#define DRASKEL_IMG_IMG_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace draskel {

inline void EncodeFixed16(char* dst, uint16_t value) {
  dst[0] = static_cast<char>(value & 0xFF);
  dst[1] = static_cast<char>(value >> 8);
}

inline void EncodeFixed32(char* dst, uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Spelled out byte by byte so that compilers merge it into one store.
inline void EncodeFixed64(char* dst, uint64_t value) {
  dst[0] = static_cast<char>(value & 0xFF);
  dst[1] = static_cast<char>((value >> 8) & 0xFF);
  dst[2] = static_cast<char>((value >> 16) & 0xFF);
  dst[3] = static_cast<char>((value >> 24) & 0xFF);
  dst[4] = static_cast<char>((value >> 32) & 0xFF);
  dst[5] = static_cast<char>((value >> 40) & 0xFF);
  dst[6] = static_cast<char>((value >> 48) & 0xFF);
  dst[7] = static_cast<char>((value >> 56) & 0xFF);
}

inline uint16_t DecodeFixed16(const char* src) {
  return static_cast<uint16_t>(static_cast<unsigned char>(src[0]) |
                               (static_cast<unsigned char>(src[1]) << 8));
}

inline uint32_t DecodeFixed32(const char* src) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(src[i]);
  return value;
}

inline constexpr char kVersion2Magic[4] = {'V', 'E', 'R', '2'};
inline constexpr uint32_t kVersion3Magic = 0xA94E2A52;
// Longest name that a record of versions 1-2 holds, and of versions 3-4.
inline constexpr size_t kShortNameLimit = 23;
inline constexpr size_t kLongNameLimit = 255;

// Copies n <= 24 bytes with a few fixed-size moves, overlapping where n is
// not a power of two: names are short and copied by the thousand per edit.
inline void CopyShortName(char* dst, const char* src, size_t n) {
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

// Writes one 32-byte record of versions 1-2: the first 23 characters of the
// name, a zero byte and zeros to the end of the field. Inline, as a
// directory of thousands of records is encoded on every edit.
inline void EncodeDirectoryRecord(char* dst, uint32_t offset, uint16_t sizeSectors,
                                  uint16_t altSizeSectors, std::string_view name) {
  // offset, sizeSectors and altSizeSectors as u32, u16, u16 in one go.
  EncodeFixed64(dst,
                uint64_t{offset} | uint64_t{sizeSectors} << 32 | uint64_t{altSizeSectors} << 48);
  std::memset(dst + 8, 0, 24);
  CopyShortName(dst + 8, name.data(),
                name.size() < kShortNameLimit ? name.size() : kShortNameLimit);
}

// One entry of a version-1 companion file or of a version-2 directory.
struct DirectoryRecord {
  static constexpr size_t kSize = 32;
  static constexpr size_t kNameField = 24;

  uint32_t offset = 0;
  uint16_t sizeSectors = 0;
  uint16_t altSizeSectors = 0;
  std::string name;

  // Writes kSize bytes: the first 23 characters of the name, a zero byte
  // and zeros to the end of the field.
  void EncodeTo(char* dst) const;
  // Reads kSize bytes. A name field without a zero byte gives its first 23
  // characters, which is what would be written back.
  void DecodeFrom(const char* src);
};

// The first 20 bytes of a version-3 or version-4 file.
struct V3Header {
  static constexpr size_t kSize = 20;

  uint32_t magic = kVersion3Magic;
  uint32_t formatVersion = 3;
  uint32_t count = 0;
  uint32_t tableSize = 0;  // 16 × count + length of the names table
  uint16_t recordSize = 16;

  void EncodeTo(char* dst) const;  // the reserved field is written as 0
  void DecodeFrom(const char* src);
};

struct V3Record {
  static constexpr size_t kSize = 16;

  uint32_t byteSize = 0;
  uint32_t resourceType = 0;
  uint32_t offset = 0;
  uint16_t sizeSectors = 0;

  void EncodeTo(char* dst) const;  // the reserved field is written as 0
  void DecodeFrom(const char* src);
};

// The 32 bytes written after every directory; nothing reads them back.
inline constexpr size_t kTrailerMarkSize = 32;
void EncodeTrailerMark(char* dst);

}  // namespace draskel

#endif  // DRASKEL_IMG_IMG_FORMAT_H_
