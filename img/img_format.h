// The on-disk records of IMG directories. Every number is little-endian and
// is encoded and decoded byte by byte, whatever the machine's byte order.
#ifndef DRASKEL_IMG_IMG_FORMAT_H_
#define DRASKEL_IMG_IMG_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace draskel {

inline void EncodeFixed16(char* dst, uint16_t value) {
  dst[0] = static_cast<char>(value & 0xFF);
  dst[1] = static_cast<char>(value >> 8);
}

inline void EncodeFixed32(char* dst, uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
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
