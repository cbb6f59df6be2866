// The journal's record: what it holds comes back whole, and a record that
// is cut short or has any byte changed is no record at all.
#include "img/journal.h"

#include <gtest/gtest.h>

namespace draskel {
namespace {

JournalRecord sample() {
  JournalRecord record;
  record.oldDataLength = 10240;
  record.newDataLength = 12288;
  record.oldCompanionLength = 64;
  record.newCompanionLength = 96;
  JournalWrite& a = record.writes.emplace_back();
  a.file = ArchiveFile::kData;
  a.position = 0;
  a.length = 32;
  a.newChecksum = 0x1122334455667788ull;
  a.oldBytes = std::string("old trailer bytes, thirty-two..!");
  JournalWrite& b = record.writes.emplace_back();
  b.file = ArchiveFile::kCompanion;
  b.position = 64;
  b.length = 32;
  b.newChecksum = 7;  // written behind the old end: nothing replaced
  return record;
}

// What an earlier build wrote: format 1, with its own checksum. A journal
// left by a kill before an update must still put the archive back.
const char kFormat1[] =
    "\x44\x52\x53\x4b\x4a\x52\x4e\x31\x01\x00\x00\x00\x01\x00\x00\x00"
    "\x00\x10\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\x40\x00\x00\x00\x00\x00\x00\x00\x2e\x8f\xbb\xeb\x76\x9b\x39\xfc"
    "\x00\x00\x00\x00\x20\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00"
    "\x20\x00\x00\x00\x00\x00\x00\x00\x57\x79\xe6\xfb\xfc\xec\x15\xeb"
    "\x6f\x6c\x64\x20\x62\x79\x74\x65\x73\x20\x74\x68\x61\x74\x20\x61"
    "\x20\x77\x72\x69\x74\x65\x20\x72\x65\x70\x6c\x61\x63\x65\x64\x2e";

TEST(JournalTest, AJournalOfTheFirstFormatIsStillRead) {
  JournalRecord back;
  ASSERT_TRUE(back.DecodeFrom(std::string(kFormat1, sizeof kFormat1 - 1)));
  EXPECT_EQ(back.format, 1u);
  EXPECT_EQ(back.oldDataLength, 4096u);
  EXPECT_FALSE(back.oldCompanionLength.has_value());
  ASSERT_EQ(back.writes.size(), 1u);
  EXPECT_EQ(back.writes[0].position, 2048u);
  EXPECT_EQ(back.writes[0].oldBytes, "old bytes that a write replaced.");
  // Whether the edit's writes are in place is asked in the same format.
  const std::string written = "NEW!NEW!NEW!NEW!NEW!NEW!NEW!NEW!";
  EXPECT_EQ(back.writes[0].newChecksum, journalChecksum(1, written.data(), written.size()));
  EXPECT_NE(back.writes[0].newChecksum, checksum64(written.data(), written.size()));
  // Written again, it takes the present format.
  JournalRecord again;
  ASSERT_TRUE(again.DecodeFrom(back.EncodeTo()));
  EXPECT_EQ(again.format, kJournalFormat);
}

TEST(JournalTest, RoundTrip) {
  const std::string bytes = sample().EncodeTo();
  JournalRecord back;
  ASSERT_TRUE(back.DecodeFrom(bytes));
  EXPECT_EQ(back.kind, JournalRecord::Kind::kRollback);
  EXPECT_EQ(back.oldDataLength, 10240u);
  EXPECT_EQ(back.newDataLength, 12288u);
  EXPECT_EQ(back.oldCompanionLength, 64u);
  EXPECT_EQ(back.newCompanionLength, 96u);
  ASSERT_EQ(back.writes.size(), 2u);
  EXPECT_EQ(back.writes[0].file, ArchiveFile::kData);
  EXPECT_EQ(back.writes[0].oldBytes, sample().writes[0].oldBytes);
  EXPECT_EQ(back.writes[0].newChecksum, 0x1122334455667788ull);
  EXPECT_EQ(back.writes[1].file, ArchiveFile::kCompanion);
  EXPECT_EQ(back.writes[1].position, 64u);
  EXPECT_EQ(back.writes[1].length, 32u);
  EXPECT_TRUE(back.writes[1].oldBytes.empty());

  JournalRecord none;
  none.kind = JournalRecord::Kind::kRollForward;
  ASSERT_TRUE(back.DecodeFrom(none.EncodeTo()));
  EXPECT_EQ(back.kind, JournalRecord::Kind::kRollForward);
  EXPECT_FALSE(back.oldCompanionLength.has_value());
}

TEST(JournalTest, AnyChangedByteOrMissingTailIsNoRecord) {
  const std::string bytes = sample().EncodeTo();
  JournalRecord back;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(back.DecodeFrom(changed)) << "byte " << i;
  }
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(back.DecodeFrom(bytes.substr(0, n))) << "cut to " << n;
  // Behind the record lie the remains of an earlier, longer journal.
  EXPECT_TRUE(back.DecodeFrom(bytes + std::string(300, 'x')));
}

}  // namespace
}  // namespace draskel
