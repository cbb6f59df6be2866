// The in-memory platform behaves like a real file system where the engine
// can tell, and fails exactly where it is told to.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/memory_fs.h"
#include "platform/path.h"

namespace draskel {
namespace {

using memfs::Operation;

// The in-memory platform is one global state shared by all tests in the process, so it is reset
// before each one. This also clears leftover faults and sets the operation counts to 0, on which
// InjectedFaults relies.
class MemoryPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { memfs::reset(); }
};

// Returns the bytes actually read, so a read past the end gives a shorter string and a failed one
// "<error>". The '?' filling makes bytes that were counted but never filled in show up in a
// comparison.
std::string readAll(File& file, uint64_t at, size_t n) {
  std::string out(n, '?');
  size_t done = 0;
  if (!file.readAt(at, out.data(), n, &done)) return "<error>";
  out.resize(done);
  return out;
}

TEST_F(MemoryPlatformTest, ModesPathsAndFolders) {
  ASSERT_TRUE(memfs::makeFolder("/w/sub"));
  ASSERT_TRUE(memfs::setCurrentFolder("/w"));
  EXPECT_EQ(File::open("a.img", File::Mode::kReadWrite), nullptr) << "missing";
  auto created = File::open("sub/../a.img", File::Mode::kCreateReadWrite);
  ASSERT_NE(created, nullptr);
  // Without a position the write starts at the beginning of the newly opened file, as the read
  // from offset 1 below confirms.
  ASSERT_TRUE(created->write("hello", 5));
  EXPECT_TRUE(memfs::fileExists("/w/a.img"));
  EXPECT_TRUE(created->isSameFileAs("/w/./a.img"));
  EXPECT_FALSE(created->isSameFileAs("/w/sub"));

  auto reader = File::open("/w/a.img", File::Mode::kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAll(*reader, 1, 10), "ello");
  EXPECT_FALSE(reader->write("x", 1)) << "read only";
  EXPECT_FALSE(reader->setLength(0));

  EXPECT_EQ(File::open("/w/sub", File::Mode::kReadWrite), nullptr) << "a folder";
  EXPECT_EQ(File::open("/w/sub", File::Mode::kCreateReadWrite), nullptr);
  EXPECT_EQ(File::open("/w/none/x", File::Mode::kCreateReadWrite), nullptr) << "no such folder";
  // A trailing slash names a folder, so the existing file is not opened through it.
  EXPECT_EQ(File::open("/w/a.img/", File::Mode::kRead), nullptr);

  FullPath full;
  // The free path functions follow the current folder set through memfs, here "/w".
  ASSERT_TRUE(resolveFullPath("sub/../../w/x.dff", &full));
  EXPECT_EQ(full.path, "/w/x.dff");
  EXPECT_EQ(full.path.substr(full.fileNamePos), "x.dff");
  ASSERT_TRUE(resolveFullPath("sub/", &full));
  EXPECT_EQ(full.path, "/w/sub/");
  EXPECT_EQ(full.fileNamePos, full.path.size());
  EXPECT_TRUE(pathExists("sub"));
  EXPECT_TRUE(pathExists("a.img"));
  EXPECT_FALSE(pathExists("b.img"));
}

TEST_F(MemoryPlatformTest, SparseLengthsDeleteAndReplace) {
  auto file = File::open("/a", File::Mode::kCreateReadWrite);
  ASSERT_NE(file, nullptr);
  const uint64_t far = uint64_t{1} << 40;
  ASSERT_TRUE(file->writeAt(far, "xy", 2));
  uint64_t length = 0;
  ASSERT_TRUE(file->size(&length));
  EXPECT_EQ(length, far + 2);
  EXPECT_EQ(memfs::usedBytes(), memfs::kBlockSize) << "holes take no room";
  // The read starts two bytes before the written block, in the hole, and ends at the file's
  // length: 4 bytes of the 10 asked for.
  EXPECT_EQ(readAll(*file, far - 2, 10), std::string(2, '\0') + "xy");

  ASSERT_TRUE(file->writeAt(0, "abcdef", 6));
  // Growing again must show zeros where "def" was, although the block that held them is still in
  // use.
  ASSERT_TRUE(file->setLength(3));
  ASSERT_TRUE(file->setLength(8));
  EXPECT_EQ(readAll(*file, 0, 100), std::string("abc") + std::string(5, '\0'))
      << "a cut part reads as zeros when the file grows again";

  ASSERT_TRUE(memfs::putFile("/b", "old"));
  // This handle is taken before "/b" is replaced and goes on reading the old file, which no name
  // reaches any more.
  auto other = File::open("/b", File::Mode::kReadWrite);
  ASSERT_TRUE(replaceFile("/a", "/b"));
  EXPECT_FALSE(memfs::fileExists("/a"));
  EXPECT_EQ(readAll(*other, 0, 10), "old") << "an open handle keeps the replaced file";
  std::string bytes;
  ASSERT_TRUE(memfs::getFile("/b", &bytes));
  EXPECT_EQ(bytes, std::string("abc") + std::string(5, '\0'));
  EXPECT_TRUE(deleteFile("/b"));
  EXPECT_FALSE(deleteFile("/b"));
  EXPECT_FALSE(replaceFile("/none", "/c"));
}

TEST_F(MemoryPlatformTest, CapacityCutsWritesShort) {
  memfs::setCapacity(2 * memfs::kBlockSize);
  auto file = File::open("/a", File::Mode::kCreateReadWrite);
  const std::string data(3 * memfs::kBlockSize, 'd');
  size_t done = 0;
  // Two of the three blocks fit; the call fails, but `done` counts the 8192 bytes that were
  // written.
  EXPECT_FALSE(file->write(data.data(), data.size(), &done));
  EXPECT_EQ(done, 2 * memfs::kBlockSize);
  EXPECT_TRUE(file->writeAt(0, "over", 4)) << "blocks that exist take no new room";
  // Frees both blocks; without this the usage would stay at the capacity.
  ASSERT_TRUE(file->setLength(0));
  EXPECT_EQ(memfs::usedBytes(), 0u);
  EXPECT_TRUE(file->writeAt(0, data.data(), 2 * memfs::kBlockSize));
}

TEST_F(MemoryPlatformTest, InjectedFaults) {
  auto file = File::open("/a", File::Mode::kCreateReadWrite);
  ASSERT_NE(file, nullptr);
  // Counting starts here: "first" passes, "second" is the 2nd write and stops after 3 of its 6
  // bytes, and "third" passes because the fault is used up.
  memfs::failAt(Operation::kWrite, 2, false, 3);
  EXPECT_TRUE(file->writeAt(0, "first", 5));
  size_t done = 0;
  EXPECT_FALSE(file->write("second", 6, &done));
  EXPECT_EQ(done, 3u) << "a write cut short";
  EXPECT_TRUE(file->write("third", 5)) << "a fault that is not sticky passes";
  // The failed write counts too, while creating the file belongs to a different kind.
  EXPECT_EQ(memfs::operationCount(Operation::kWrite), 3u);

  // The 1 means the next write from now, whatever the count has reached. No partial length is
  // given, so `done` must go from 3 to 0.
  memfs::failAt(Operation::kWrite, 1, true);
  EXPECT_FALSE(file->write("a", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(file->write("b", 1));
  // A sticky fault does not wear off by itself; the next write would fail without this.
  memfs::clearFaults();
  EXPECT_TRUE(file->write("c", 1));

  // Faults of different kinds are armed side by side, and each waits for its own operation.
  for (Operation op : {Operation::kSetLength, Operation::kSync, Operation::kReplace,
                       Operation::kDelete, Operation::kCreate}) {
    memfs::failAt(op, 1);
  }
  EXPECT_FALSE(file->setLength(0));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(replaceFile("/a", "/b"));
  EXPECT_FALSE(deleteFile("/a"));
  EXPECT_EQ(File::open("/c", File::Mode::kCreateReadWrite), nullptr);
  // The one-time faults are spent. The failed replace and delete left "/a" in place, so it can
  // still be moved to "/b".
  EXPECT_TRUE(file->setLength(0) && file->sync() && replaceFile("/a", "/b"));
  EXPECT_TRUE(memfs::fileExists("/b"));
}

}  // namespace
}  // namespace draskel
