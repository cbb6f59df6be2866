// The file system in memory behaves like a real one where the engine can
// tell, fails exactly where it is told to, stops like a killed process and
// loses what a power loss could lose, and nothing else.
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/test_util.h"

namespace draskel {
namespace {

using Mode = FileSystem::Mode;
using Operation = MemoryFileSystem::Operation;

class MemoryFileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& path, Mode mode) {
    return testing::openOrNull(path, mode, fs_);
  }
  std::string contents(MemoryFileSystem& fs, const std::string& path) {
    std::string bytes;
    return fs.getFile(path, &bytes) ? bytes : "<none>";
  }

  MemoryFileSystem fs_;
};

std::string readAll(File& file, uint64_t at, size_t n) {
  std::string out(n, '?');
  size_t done = 0;
  if (!file.read(at, out.data(), n, &done)) return "<error>";
  out.resize(done);
  return out;
}

TEST_F(MemoryFileSystemTest, ModesPathsAndFolders) {
  ASSERT_TRUE(fs_.makeFolder("/w/sub"));
  ASSERT_TRUE(fs_.setCurrentFolder("/w"));
  EXPECT_EQ(open("a.img", Mode::kReadWrite), nullptr) << "missing";
  auto created = open("sub/../a.img", Mode::kCreateReadWrite);
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->write(0, "hello", 5));
  EXPECT_TRUE(fs_.fileExists("/w/a.img"));
  EXPECT_TRUE(created->isSameFileAs("/w/./a.img"));
  EXPECT_FALSE(created->isSameFileAs("/w/sub"));

  auto reader = open("/w/a.img", Mode::kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAll(*reader, 1, 10), "ello");
  EXPECT_FALSE(reader->write(0, "x", 1)) << "read only";
  EXPECT_FALSE(reader->setLength(0));

  std::unique_ptr<File> none;
  EXPECT_EQ(fs_.openFile("/w/sub", Mode::kReadWrite, &none).code(), Status::Code::kNotAFile)
      << "a folder";
  EXPECT_EQ(open("/w/sub", Mode::kCreateReadWrite), nullptr);
  EXPECT_EQ(fs_.openFile("/w/none/x", Mode::kCreateReadWrite, &none).code(),
            Status::Code::kNotFound);
  EXPECT_EQ(open("/w/a.img/", Mode::kRead), nullptr);

  FullPath full;
  ASSERT_TRUE(fs_.resolveFullPath("sub/../../w/x.dff", &full));
  EXPECT_EQ(full.path, "/w/x.dff");
  EXPECT_EQ(full.path.substr(full.fileNamePos), "x.dff");
  ASSERT_TRUE(fs_.resolveFullPath("sub/", &full));
  EXPECT_EQ(full.path, "/w/sub/");
  EXPECT_EQ(full.fileNamePos, full.path.size());
  EXPECT_TRUE(fs_.pathExists("sub"));
  EXPECT_TRUE(fs_.pathExists("a.img"));
  EXPECT_FALSE(fs_.pathExists("b.img"));

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(fs_.listFolder(".", &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "sub");
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, "a.img");
  EXPECT_FALSE(entries[1].isFolder);
  EXPECT_EQ(fs_.listFolder("/nowhere", &entries).code(), Status::Code::kNotFound);
}

TEST_F(MemoryFileSystemTest, SparseLengthsDeleteAndReplace) {
  auto file = open("/a", Mode::kCreateReadWrite);
  ASSERT_NE(file, nullptr);
  const uint64_t far = uint64_t{1} << 40;
  ASSERT_TRUE(file->write(far, "xy", 2));
  uint64_t length = 0;
  ASSERT_TRUE(file->size(&length));
  EXPECT_EQ(length, far + 2);
  EXPECT_EQ(fs_.usedBytes(), MemoryFileSystem::kBlockSize) << "holes take no room";
  EXPECT_EQ(readAll(*file, far - 2, 10), std::string(2, '\0') + "xy");

  ASSERT_TRUE(file->write(0, "abcdef", 6));
  ASSERT_TRUE(file->setLength(3));
  ASSERT_TRUE(file->setLength(8));
  EXPECT_EQ(readAll(*file, 0, 100), std::string("abc") + std::string(5, '\0'))
      << "a cut part reads as zeros when the file grows again";

  ASSERT_TRUE(fs_.putFile("/b", "old"));
  auto other = open("/b", Mode::kReadWrite);
  ASSERT_TRUE(fs_.replaceFile("/a", "/b"));
  EXPECT_FALSE(fs_.fileExists("/a"));
  EXPECT_EQ(readAll(*other, 0, 10), "old") << "an open handle keeps the replaced file";
  EXPECT_EQ(contents(fs_, "/b"), std::string("abc") + std::string(5, '\0'));
  EXPECT_TRUE(fs_.deleteFile("/b"));
  EXPECT_EQ(fs_.deleteFile("/b").code(), Status::Code::kNotFound);
  EXPECT_FALSE(fs_.replaceFile("/none", "/c"));
}

// Equal keys for equal contents however the zeros came about; a change of
// one byte or of the length anywhere, even far out, changes the key.
TEST_F(MemoryFileSystemTest, ContentKeysCompareContentsOfSparseFiles) {
  const uint64_t far = uint64_t{1} << 33;
  ASSERT_TRUE(fs_.putFile("/written", std::string(3 * MemoryFileSystem::kBlockSize, '\0') + "z"));
  ASSERT_TRUE(fs_.putFile("/sparse", ""));
  auto file = open("/sparse", Mode::kReadWrite);
  ASSERT_TRUE(file->write(3 * MemoryFileSystem::kBlockSize, "z", 1));
  EXPECT_EQ(fs_.contentKey("/written"), fs_.contentKey("/sparse"));

  ASSERT_TRUE(file->write(far, "q", 1));
  const std::string key = fs_.contentKey("/sparse");
  EXPECT_LT(key.size(), 3 * MemoryFileSystem::kBlockSize) << "zeros take no room in a key";
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"a byte far out", [&] { ASSERT_TRUE(file->write(far, "r", 1)); }},
      {"a byte zeroed", [&] { ASSERT_TRUE(file->write(far, "\0", 1)); }},
      {"one byte longer", [&] { ASSERT_TRUE(file->setLength(far + 2)); }},
  };
  std::set<std::string> keys{key};
  for (const Change& c : changes) {
    c.make();
    EXPECT_TRUE(keys.insert(fs_.contentKey("/sparse")).second) << c.what;
  }
  EXPECT_EQ(fs_.contentKey("/none"), "");
  ASSERT_TRUE(fs_.putFile("/empty", ""));
  EXPECT_NE(fs_.contentKey("/empty"), "") << "an empty file is not a missing one";
}

TEST_F(MemoryFileSystemTest, CapacityCutsWritesShort) {
  fs_.setCapacity(2 * MemoryFileSystem::kBlockSize);
  auto file = open("/a", Mode::kCreateReadWrite);
  const std::string data(3 * MemoryFileSystem::kBlockSize, 'd');
  size_t done = 0;
  EXPECT_EQ(file->write(0, data.data(), data.size(), &done).code(), Status::Code::kNoSpace);
  EXPECT_EQ(done, 2 * MemoryFileSystem::kBlockSize);
  EXPECT_TRUE(file->write(0, "over", 4)) << "blocks that exist take no new room";
  ASSERT_TRUE(file->setLength(0));
  EXPECT_EQ(fs_.usedBytes(), 0u);
  EXPECT_TRUE(file->write(0, data.data(), 2 * MemoryFileSystem::kBlockSize));
}

TEST_F(MemoryFileSystemTest, InjectedFaults) {
  auto file = open("/a", Mode::kCreateReadWrite);
  ASSERT_NE(file, nullptr);
  fs_.failAt(Operation::kWrite, 2, false, 3);
  EXPECT_TRUE(file->write(0, "first", 5));
  size_t done = 0;
  EXPECT_FALSE(file->write(5, "second", 6, &done));
  EXPECT_EQ(done, 3u) << "a write cut short";
  EXPECT_TRUE(file->write(8, "third", 5)) << "a fault that is not sticky passes";
  EXPECT_EQ(fs_.operationCount(Operation::kWrite), 3u);

  fs_.failAt(Operation::kWrite, 1, true);
  EXPECT_FALSE(file->write(0, "a", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(file->write(0, "b", 1));
  fs_.clearFaults();
  EXPECT_TRUE(file->write(0, "c", 1));
  EXPECT_EQ(contents(fs_, "/a"), "cirstsecthird");

  for (Operation op : {Operation::kSetLength, Operation::kSync, Operation::kReplace,
                       Operation::kDelete, Operation::kCreate}) {
    fs_.failAt(op, 1);
  }
  EXPECT_FALSE(file->setLength(0));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(fs_.replaceFile("/a", "/b"));
  EXPECT_FALSE(fs_.deleteFile("/a"));
  EXPECT_EQ(open("/c", Mode::kCreateReadWrite), nullptr);
  EXPECT_TRUE(file->setLength(0) && file->sync() && fs_.replaceFile("/a", "/b"));
  EXPECT_TRUE(fs_.fileExists("/b"));
}

// A stop is a kill: the step it falls on and everything after it change
// nothing, but a write it interrupts keeps its first bytes.
TEST_F(MemoryFileSystemTest, AStopChangesNothingFromItsStepOn) {
  ASSERT_TRUE(fs_.putFile("/a", "0123456789"));
  auto file = open("/a", Mode::kReadWrite);
  const uint64_t start = fs_.stepCount();
  fs_.stopAtStep(3, 2);
  EXPECT_TRUE(file->write(0, "ab", 2));     // step 1
  EXPECT_TRUE(file->sync());                // step 2
  EXPECT_FALSE(file->write(4, "wxyz", 4));  // step 3: stopped after 2 bytes
  EXPECT_TRUE(fs_.stopped());
  EXPECT_FALSE(file->setLength(0));
  EXPECT_FALSE(fs_.deleteFile("/a"));
  std::unique_ptr<File> created;
  EXPECT_FALSE(fs_.openFile("/b", Mode::kCreateReadWrite, &created));
  EXPECT_EQ(readAll(*file, 0, 20), "ab23wx6789") << "reads go on";
  EXPECT_EQ(fs_.stepCount() - start, 6u);
  EXPECT_FALSE(fs_.fileExists("/b"));
}

// Unsynced changes are each lost or kept, writes also cut at 512-byte
// boundaries; synced ones always stay; names need their folder synced.
TEST_F(MemoryFileSystemTest, PowerLossKeepsWhatWasSyncedAndAnySubsetOfTheRest) {
  ASSERT_TRUE(fs_.putFile("/d/a", std::string(1024, 'o')));
  fs_.recordChanges();
  auto a = open("/d/a", Mode::kReadWrite);
  ASSERT_TRUE(a->write(0, std::string(1024, 's').data(), 1024));
  ASSERT_TRUE(a->sync());
  ASSERT_TRUE(a->write(256, std::string(512, 'n').data(), 512));  // one cut: at byte 512
  auto b = open("/d/b", Mode::kCreateReadWrite);
  ASSERT_TRUE(b->write(0, "bb", 2));
  ASSERT_TRUE(b->sync());  // data durable, name not yet

  const auto pending = fs_.pendingChanges();
  ASSERT_EQ(pending.size(), 2u) << "the second write and the creation of b";
  EXPECT_EQ(pending[0].cuts, std::vector<uint64_t>{256});

  std::set<std::pair<std::string, std::string>> states;
  fs_.forEachPowerLoss(100, 1, [&](MemoryFileSystem& state, const std::string&) {
    states.insert({contents(state, "/d/a"), contents(state, "/d/b")});
  });
  const std::string s = std::string(1024, 's');
  const std::string cut = std::string(256, 's') + std::string(256, 'n') + std::string(512, 's');
  const std::string whole = std::string(256, 's') + std::string(512, 'n') + std::string(256, 's');
  const std::set<std::pair<std::string, std::string>> expected = {
      {s, "<none>"}, {cut, "<none>"}, {whole, "<none>"}, {s, "bb"}, {cut, "bb"}, {whole, "bb"}};
  EXPECT_EQ(states, expected);

  ASSERT_TRUE(a->sync());
  ASSERT_TRUE(fs_.syncFolderOf("/d/b"));
  EXPECT_TRUE(fs_.pendingChanges().empty());
  int visits = 0;
  fs_.forEachPowerLoss(100, 1, [&](MemoryFileSystem& state, const std::string&) {
    ++visits;
    EXPECT_EQ(contents(state, "/d/a"), whole);
    EXPECT_EQ(contents(state, "/d/b"), "bb");
  });
  EXPECT_EQ(visits, 1);
}

TEST_F(MemoryFileSystemTest, PowerLossOfRenamesAndDeletions) {
  ASSERT_TRUE(fs_.putFile("/d/old", "old"));
  ASSERT_TRUE(fs_.putFile("/d/gone", "gone"));
  fs_.recordChanges();
  auto t = open("/d/tmp", Mode::kCreateReadWrite);
  ASSERT_TRUE(t->write(0, "new", 3));
  ASSERT_TRUE(t->sync());
  ASSERT_TRUE(fs_.replaceFile("/d/tmp", "/d/old"));
  ASSERT_TRUE(fs_.deleteFile("/d/gone"));
  std::set<std::string> olds;
  fs_.forEachPowerLoss(100, 1, [&](MemoryFileSystem& state, const std::string& what) {
    olds.insert(contents(state, "/d/old"));
    const std::string gone = contents(state, "/d/gone");
    EXPECT_TRUE(gone == "gone" || gone == "<none>") << what;
  });
  EXPECT_EQ(olds, (std::set<std::string>{"old", "new"})) << "a rename lands whole or not at all";

  // Many changes: a sample, always with the two extremes.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(t->write(i * 10, "x", 1));
  int visits = 0;
  fs_.forEachPowerLoss(50, 7, [&](MemoryFileSystem&, const std::string&) { ++visits; });
  EXPECT_EQ(visits, 50);
}

}  // namespace
}  // namespace draskel
