// Edits whose writes fail at a chosen point, over the in-memory platform.
#include <gtest/gtest.h>

#include <string>

#include "img/archive_check.h"
#include "img/img_archive.h"
#include "img/img_format.h"
#include "platform/memory_fs.h"

namespace draskel {
namespace {

using memfs::Operation;

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string record(uint32_t offset, uint16_t sectors, const std::string& name) {
  std::string field = name;
  field.resize(24, '\0');
  return le32(offset) + static_cast<char>(sectors & 0xFF) + static_cast<char>(sectors >> 8) +
         std::string(2, '\0') + field;
}

std::string filled(size_t n, char c) { return std::string(n, c); }

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { memfs::reset(); }
  void TearDown() override { memfs::reset(); }
};

// A replace whose new data goes over the entry's own old sectors, then fails
// in the directory write or the cut that follows: the old record comes back,
// and so must the old bytes under it.
TEST_F(FaultTest, AFailedReplaceOverItsOwnPlaceKeepsTheOldData) {
  struct Case {
    const char* what;
    Operation operation;
    uint64_t nth;  // counted from the start of the replace
  };
  const Case cases[] = {
      {"the directory write", Operation::kWrite, 2},
      {"the cut after the directory", Operation::kSetLength, 1},
      {"the new data itself, half written", Operation::kWrite, 1},
  };
  for (const Case& c : cases) {
    memfs::reset();
    // a at sector 1 (2 sectors), b at sector 3 (2 sectors): b's new data
    // of 2 sectors has no hole below it and goes back to sector 3.
    const std::string a = filled(4096, 'a'), b = filled(4096, 'b');
    ASSERT_TRUE(memfs::putFile("/a.img", [&] {
      std::string bytes = "VER2" + le32(2) + record(1, 2, "a") + record(3, 2, "b");
      bytes.resize(2048, '\0');
      return bytes + a + b;
    }()));
    ImgArchive archive;
    ASSERT_TRUE(archive.open("/a.img"));
    const check::ArchiveState before = check::capture(archive);
    memfs::failAt(c.operation, c.nth, false, 3000);
    const std::string fresh = filled(4096, 'n');
    EXPECT_FALSE(archive.replaceEntryData(1, fresh.data(), fresh.size())) << c.what;
    memfs::clearFaults();
    EXPECT_EQ(check::compare(check::capture(archive), before), "") << c.what;
    EXPECT_EQ(check::reopenMatches(before, "/a.img"), "") << c.what;
  }
}

// The same replace with no fault lands where the fault test assumes.
TEST_F(FaultTest, TheReplaceAboveGoesOverItsOwnPlace) {
  std::string bytes = "VER2" + le32(2) + record(1, 2, "a") + record(3, 2, "b");
  bytes.resize(2048, '\0');
  ASSERT_TRUE(memfs::putFile("/a.img", bytes + filled(4096, 'a') + filled(4096, 'b')));
  ImgArchive archive;
  ASSERT_TRUE(archive.open("/a.img"));
  const std::string fresh = filled(4096, 'n');
  ASSERT_TRUE(archive.replaceEntryData(1, fresh.data(), fresh.size()));
  EXPECT_EQ(archive.entryAt(1).offset, 3u);
  EXPECT_EQ(memfs::operationCount(Operation::kWrite), 2u) << "the data, then the directory";
}

}  // namespace
}  // namespace draskel
