// Reading a directory again as its files hold it, for a check: each
// layout's inspect, and the archive's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "img/directory_codec.h"
#include "img/img_archive.h"
#include "img/img_test_util.h"
#include "platform/memory_file_system.h"

namespace draskel {
namespace {

using testing::dirRecord;
using testing::le32;
using testing::padTo;
using testing::v2Directory;
using testing::v3Header;
using testing::v3Record;

// What `version`'s codec reads of the given files.
ArchiveAsRead inspectFiles(uint32_t version, const std::string& data,
                           const std::string* companion = nullptr) {
  MemoryFileSystem fs;
  fs.putFile("/a.img", data);
  std::unique_ptr<File> dataFile, dirFile;
  ArchiveAsRead read;
  if (!fs.openFile("/a.img", FileSystem::Mode::kRead, &dataFile).ok()) return read;
  if (companion) {
    fs.putFile("/a.dir", *companion);
    if (!fs.openFile("/a.dir", FileSystem::Mode::kRead, &dirFile).ok()) return read;
  }
  const Status status = codecFor(version)->inspect(*dataFile, dirFile.get(), &read);
  EXPECT_TRUE(status.ok()) << status.toString();
  return read;
}

TEST(InspectTest, VersionOneKeepsWholeNameFieldsAndCountsStrayBytes) {
  const std::string dir =
      dirRecord(0, 2, 0, "a.dff") + dirRecord(5, 4, 1, "abcdefghijklmnopqrstuvwx") + "tail";
  const ArchiveAsRead read = inspectFiles(1, std::string(4096, 'd'), &dir);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.headerSize, 0u);  // no directory in the data file
  EXPECT_EQ(read.directoryLength, 68u);
  EXPECT_EQ(read.directoryUsed, 64u);
  EXPECT_EQ(read.records[0].name, "a.dff");
  EXPECT_TRUE(read.records[0].nameEnded);
  EXPECT_EQ(read.records[0].offset, 0u);
  EXPECT_EQ(read.records[0].length, 4096u);
  EXPECT_EQ(read.records[1].name, "abcdefghijklmnopqrstuvwx");  // all 24 bytes
  EXPECT_FALSE(read.records[1].nameEnded);
  EXPECT_EQ(read.records[1].sizeSectors, 4u);
  EXPECT_EQ(read.records[1].altSizeSectors, 1u);
  EXPECT_EQ(read.records[1].length, 2048u);  // the second size counts here
}

TEST(InspectTest, VersionTwoReadsOnlyWhatTheFileHolds) {
  // Three records stated; the file ends 20 bytes into the third.
  std::string bytes =
      v2Directory({dirRecord(1, 1, 0, "a"), dirRecord(2, 1, 0, "b"), dirRecord(3, 1, 0, "cccc")});
  bytes.resize(8 + 64 + 20);
  ArchiveAsRead read = inspectFiles(2, bytes);
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.headerSize, 8u + 96u);
  EXPECT_EQ(read.directoryLength, 8u + 96u);
  EXPECT_EQ(read.directoryUsed, 8u + 84u);
  EXPECT_EQ(read.records[2].name, "cccc");
  EXPECT_EQ(read.records[2].offset, 3u);

  // The file ends right before the third: open keeps it, all zeros, and so
  // does this.
  bytes.resize(8 + 64);
  read = inspectFiles(2, bytes);
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.directoryUsed, 8u + 64u);
  EXPECT_EQ(read.records[2].name, "");
  EXPECT_TRUE(read.records[2].nameEnded);
  EXPECT_EQ(read.records[2].offset, 0u);

  // A count of four billion allocates nothing beyond the file.
  read = inspectFiles(2, "VER2" + le32(0xFFFFFFFF) + dirRecord(1, 1, 0, "only"));
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.directoryLength, 8u + 32u * 0xFFFFFFFFull);
  EXPECT_EQ(read.directoryUsed, 40u);
}

TEST(InspectTest, VersionThreeNamesAndTable) {
  // Two records, the names table 4 bytes longer than the names.
  std::string bytes = v3Header(2, 32 + 8 + 4) + v3Record(5, 7, 1, 1) + v3Record(4097, 0, 2, 3) +
                      std::string("a.dff\0b\0junk", 12);
  ArchiveAsRead read = inspectFiles(3, padTo(bytes, 4096));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.headerSize, 20u + 44u);
  EXPECT_EQ(read.directoryLength, 64u);
  EXPECT_EQ(read.directoryUsed, 20u + 32u + 8u);
  EXPECT_EQ(read.records[0].name, "a.dff");
  EXPECT_EQ(read.records[0].length, 5u);
  EXPECT_EQ(read.records[1].name, "b");
  EXPECT_EQ(read.records[1].length, 4097u);
  EXPECT_EQ(read.records[1].offset, 2u);
  EXPECT_TRUE(read.records[1].nameEnded);

  // The table ends inside the first name: it takes the rest, the second
  // has none.
  bytes = v3Header(2, 32 + 3) + v3Record(1, 0, 1, 1) + v3Record(1, 0, 2, 1) + "abc";
  read = inspectFiles(4, bytes);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].name, "abc");
  EXPECT_FALSE(read.records[0].nameEnded);
  EXPECT_EQ(read.records[1].name, "");
  EXPECT_FALSE(read.records[1].nameEnded);
  EXPECT_EQ(read.directoryUsed, read.directoryLength);
}

TEST(InspectTest, TheOpenArchiveAsItsFilesHoldIt) {
  MemoryFileSystem fs;
  // The file ends 20 bytes into the second of two records: the table has
  // both, zeros standing in for the missing bytes.
  std::string bytes = v2Directory({dirRecord(0, 0, 0, "a.dff"), dirRecord(0, 0, 0, "b.dff")});
  bytes.resize(8 + 32 + 20);
  ASSERT_TRUE(fs.putFile("/a.img", bytes));
  ImgArchive archive(fs);
  ArchiveAsRead read;
  EXPECT_FALSE(archive.inspect(&read).ok());
  ASSERT_TRUE(archive.open("/a.img", ImgArchive::OpenMode::kInspect).ok());
  ASSERT_EQ(archive.entryCount(), 2u);
  ASSERT_TRUE(archive.inspect(&read).ok());
  EXPECT_EQ(read.version, 2u);
  EXPECT_EQ(read.dataFileLength, 60u);
  EXPECT_EQ(read.directoryLength, 72u);
  EXPECT_EQ(read.directoryUsed, 60u);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1].name, "b.dff");
  std::string after;
  ASSERT_TRUE(fs.getFile("/a.img", &after));
  EXPECT_TRUE(after == bytes);
}

}  // namespace
}  // namespace draskel
