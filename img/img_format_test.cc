#include "img/img_format.h"

#include <gtest/gtest.h>

#include <string>

namespace draskel {
namespace {

TEST(CodingTest, LittleEndianByteByByte) {
  char b[4];
  EncodeFixed32(b, 0xA94E2A52);
  EXPECT_EQ(std::string(b, 4), "\x52\x2A\x4E\xA9");
  EXPECT_EQ(DecodeFixed32(b), 0xA94E2A52u);
  EncodeFixed16(b, 0xFEDC);
  EXPECT_EQ(std::string(b, 2), "\xDC\xFE");
  EXPECT_EQ(DecodeFixed16(b), 0xFEDCu);
  EXPECT_EQ(DecodeFixed32("\xFF\xFF\xFF\xFF"), 0xFFFFFFFFu) << "high bytes are unsigned";
}

TEST(DirectoryRecordTest, EncodesFieldsAndZeroPaddedName) {
  DirectoryRecord r;
  r.offset = 0x01020304;
  r.sizeSectors = 0x0506;
  r.altSizeSectors = 0x0708;
  r.name = "a.dff";
  char b[DirectoryRecord::kSize];
  std::fill(b, b + sizeof b, '\x55');
  r.EncodeTo(b);
  EXPECT_EQ(std::string(b, 8), "\x04\x03\x02\x01\x06\x05\x08\x07");
  EXPECT_EQ(std::string(b + 8, 24), std::string("a.dff") + std::string(19, '\0'));

  DirectoryRecord back;
  back.DecodeFrom(b);
  EXPECT_EQ(back.offset, r.offset);
  EXPECT_EQ(back.sizeSectors, r.sizeSectors);
  EXPECT_EQ(back.altSizeSectors, r.altSizeSectors);
  EXPECT_EQ(back.name, "a.dff");
}

TEST(DirectoryRecordTest, LongNamesAreCutTo23WithATerminatingZero) {
  DirectoryRecord r;
  r.name = std::string(30, 'x');
  char b[DirectoryRecord::kSize];
  r.EncodeTo(b);
  EXPECT_EQ(std::string(b + 8, 24), std::string(23, 'x') + '\0');

  // A field of 24 characters without a zero byte reads as its first 23.
  std::string raw(8, '\0');
  raw += std::string(24, 'y');
  DirectoryRecord back;
  back.DecodeFrom(raw.data());
  EXPECT_EQ(back.name, std::string(23, 'y'));
}

TEST(V3Test, HeaderAndRecordLayouts) {
  V3Header h;
  h.count = 2;
  h.tableSize = 0x30;
  char b[V3Header::kSize];
  h.EncodeTo(b);
  EXPECT_EQ(std::string(b, 20),
            std::string("\x52\x2A\x4E\xA9\x03\0\0\0\x02\0\0\0\x30\0\0\0\x10\0\0\0", 20));
  V3Header hb;
  hb.DecodeFrom(b);
  EXPECT_EQ(hb.magic, kVersion3Magic);
  EXPECT_EQ(hb.formatVersion, 3u);
  EXPECT_EQ(hb.count, 2u);
  EXPECT_EQ(hb.tableSize, 0x30u);
  EXPECT_EQ(hb.recordSize, 16u);

  V3Record r;
  r.byteSize = 4097;
  r.resourceType = 0xCAFEBABE;
  r.offset = 7;
  r.sizeSectors = 3;
  char rb[V3Record::kSize];
  r.EncodeTo(rb);
  EXPECT_EQ(std::string(rb, 16),
            std::string("\x01\x10\0\0\xBE\xBA\xFE\xCA\x07\0\0\0\x03\0\0\0", 16));
  V3Record back;
  back.DecodeFrom(rb);
  EXPECT_EQ(back.byteSize, 4097u);
  EXPECT_EQ(back.resourceType, 0xCAFEBABEu);
  EXPECT_EQ(back.offset, 7u);
  EXPECT_EQ(back.sizeSectors, 3u);
}

TEST(TrailerMarkTest, IsTheFixedPhraseShiftedByPosition) {
  const std::string phrase = "Draskel archive directory ends. ";
  char mark[kTrailerMarkSize];
  EncodeTrailerMark(mark);
  for (size_t i = 0; i < kTrailerMarkSize; ++i)
    EXPECT_EQ(static_cast<unsigned char>(mark[i]),
              (static_cast<unsigned char>(phrase[i]) - i + 7) % 256)
        << "byte " << i;
}

}  // namespace
}  // namespace draskel
