// Byte builders for hand-made archive files, for every test that needs
// one. They are written independently of the engine's own encoders.
#ifndef DRASKEL_IMG_IMG_TEST_UTIL_H_
#define DRASKEL_IMG_IMG_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "img/img_archive.h"
#include "img/img_format.h"
#include "platform/test_util.h"

namespace draskel::testing {

inline std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A 32-byte record of versions 1-2; `nameField` is padded with zeros to 24
// bytes (a field of 24 characters has no zero byte at all).
inline std::string dirRecord(uint32_t offset, uint16_t sizeSectors, uint16_t altSizeSectors,
                             const std::string& nameField) {
  std::string field = nameField.substr(0, 24);
  field.resize(24, '\0');
  return le32(offset) + le16(sizeSectors) + le16(altSizeSectors) + field;
}

// The first word of a version-3 header.
inline constexpr uint32_t kVersion3Magic = 0xA94E2A52;

inline std::string v3Header(uint32_t count, uint32_t tableSize, uint32_t magic = kVersion3Magic,
                            uint32_t formatVersion = 3, uint16_t recordSize = 16) {
  return le32(magic) + le32(formatVersion) + le32(count) + le32(tableSize) + le16(recordSize) +
         le16(0);
}

inline std::string v3Record(uint32_t byteSize, uint32_t resourceType, uint32_t offset,
                            uint16_t sizeSectors) {
  return le32(byteSize) + le32(resourceType) + le32(offset) + le16(sizeSectors) + le16(0);
}

inline std::string trailerMark() {
  char mark[kTrailerMarkSize];
  encodeTrailerMark(mark);
  return std::string(mark, sizeof mark);
}

// The start of a version-2 file: "VER2", the count (that of `records`
// unless given) and the records.
inline std::string v2Directory(const std::vector<std::string>& records,
                               uint32_t count = 0xFFFFFFFF) {
  std::string bytes = "VER2" + le32(count == 0xFFFFFFFF ? records.size() : count);
  for (const std::string& r : records) bytes += r;
  return bytes;
}

// `bytes` with `data` at `position`, extended with zeros where needed.
inline std::string at(std::string bytes, uint64_t position, const std::string& data) {
  if (bytes.size() < position + data.size()) bytes.resize(position + data.size(), '\0');
  bytes.replace(position, data.size(), data);
  return bytes;
}

// `bytes` extended with zeros to `length`.
inline std::string padTo(std::string bytes, size_t length) {
  if (bytes.size() < length) bytes.resize(length, '\0');
  return bytes;
}

// The whole data of an entry as the archive reads it.
inline std::string entryData(ImgArchive& archive, uint32_t index) {
  const ImgEntry& entry = archive.entryAt(index);
  std::string data(archive.dataLength(entry), '\x5A');
  if (!archive.readEntryData(entry, data.data()).ok()) return "<read failed>";
  return data;
}

// Compares byte strings and, when they differ, tells where instead of
// printing them whole.
inline ::testing::AssertionResult sameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto byteAt = [](const std::string& s, size_t at) {
    return at < s.size() ? std::to_string(static_cast<unsigned char>(s[at])) : std::string("end");
  };
  return ::testing::AssertionFailure()
         << "lengths " << actual.size() << " and " << expected.size()
         << " expected; first difference at byte " << i << ": " << byteAt(actual, i)
         << " instead of " << byteAt(expected, i);
}

inline uint64_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

}  // namespace draskel::testing

#endif  // DRASKEL_IMG_IMG_TEST_UTIL_H_
