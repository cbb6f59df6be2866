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
