#include "img/img_format.h"

#include <cstring>

namespace draskel {

void DirectoryRecord::EncodeTo(char* dst) const {
  EncodeDirectoryRecord(dst, offset, sizeSectors, altSizeSectors, name);
}

void DirectoryRecord::DecodeFrom(const char* src) {
  offset = DecodeFixed32(src);
  sizeSectors = DecodeFixed16(src + 4);
  altSizeSectors = DecodeFixed16(src + 6);
  const char* field = src + 8;
  size_t length = 0;
  while (length < kShortNameLimit && field[length] != '\0') ++length;
  name.assign(field, length);
}

void V3Header::EncodeTo(char* dst) const {
  EncodeFixed32(dst, magic);
  EncodeFixed32(dst + 4, formatVersion);
  EncodeFixed32(dst + 8, count);
  EncodeFixed32(dst + 12, tableSize);
  EncodeFixed16(dst + 16, recordSize);
  EncodeFixed16(dst + 18, 0);
}

void V3Header::DecodeFrom(const char* src) {
  magic = DecodeFixed32(src);
  formatVersion = DecodeFixed32(src + 4);
  count = DecodeFixed32(src + 8);
  tableSize = DecodeFixed32(src + 12);
  recordSize = DecodeFixed16(src + 16);
}

void V3Record::EncodeTo(char* dst) const {
  EncodeFixed32(dst, byteSize);
  EncodeFixed32(dst + 4, resourceType);
  EncodeFixed32(dst + 8, offset);
  EncodeFixed16(dst + 12, sizeSectors);
  EncodeFixed16(dst + 14, 0);
}

void V3Record::DecodeFrom(const char* src) {
  byteSize = DecodeFixed32(src);
  resourceType = DecodeFixed32(src + 4);
  offset = DecodeFixed32(src + 8);
  sizeSectors = DecodeFixed16(src + 12);
}

void EncodeTrailerMark(char* dst) {
  // Any fixed value serves: no reader looks at it.
  static constexpr char kPhrase[kTrailerMarkSize + 1] = "Draskel archive directory ends. ";
  for (size_t i = 0; i < kTrailerMarkSize; ++i)
    dst[i] = static_cast<char>((static_cast<unsigned char>(kPhrase[i]) - i + 7) & 0xFF);
}

}  // namespace draskel
