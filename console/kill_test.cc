// The real console killed (SIGKILL) at many points while it rebuilds an
// archive of a few hundred entries: afterwards the archive at its path
// opens and holds every entry with its bytes, in the old layout or the new,
// never a torn file.
//
// Version 1 keeps its directory in a second file, and the two files are
// replaced one after the other: a kill between the two replaces leaves the
// new data file beside the old companion. The test tells how often its
// kills land there, and checks that the new companion is then complete
// beside it under its temporary name, so that nothing is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "console/transcript.h"
#include "img/archive_check.h"
#include "img/img_archive.h"

namespace draskel {
namespace {

using testing::Files;
using testing::numbered;
using testing::patternBytes;
using testing::readFileBytes;
using testing::readFiles;
using testing::TempDir;
using testing::writeFileBytes;
using testing::writeFiles;

const std::string kTemp = kTempFileSuffix;

// Runs "-open, -rebuild" in `dir`, killing the console after `micros` (0:
// never). Gives how long it ran.
std::chrono::microseconds rebuildIn(const TempDir& dir, uint64_t micros) {
  writeFileBytes(dir.file("script.txt"), "-open \"a.img\"\n-rebuild\n");
  ProcessOptions options;
  options.workingDirectory = dir.path().string();
  options.stdoutPath = dir.file(".stdout");
  options.killAfterMicroseconds = micros;
  const auto start = std::chrono::steady_clock::now();
  runProcess({testing::consoleProgram(), "-script", "script.txt"}, options);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

class KillTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KillTest, RebuildKilledAtManyPointsLeavesAWholeArchive) {
  bool windows = false;
  testing::consoleProgram(&windows);
  if (windows) GTEST_SKIP() << "killing at a chosen instant is tested on POSIX";
  const uint32_t version = GetParam();

  // 300 entries with holes between them, so that the rebuild moves them all.
  Files start;
  {
    TempDir dir;
    ImgArchive archive(defaultFileSystem());
    ASSERT_TRUE(archive.create(version, dir.file("a.img")));
    for (int i = 0; i < 300; ++i) {
      const std::string d = patternBytes(500 + (i * 7919) % 12000, i);
      ASSERT_TRUE(archive.addEntry(d.data(), d.size(), numbered("e", i, ".dff")));
    }
    for (int i = 290; i >= 0; i -= 10) ASSERT_TRUE(archive.removeEntry(i));
    archive.close();
    start = readFiles(dir);
  }
  TempDir clean;
  writeFiles(clean, start);
  ImgArchive archive(defaultFileSystem());
  ASSERT_TRUE(archive.open(clean.file("a.img")));
  const check::ArchiveState old = check::capture(archive);
  archive.close();
  const std::chrono::microseconds duration = rebuildIn(clean, 0);
  ASSERT_TRUE(archive.open(clean.file("a.img")));
  const check::ArchiveState rebuilt = check::capture(archive);
  archive.close();
  ASSERT_EQ(check::compare(rebuilt, old, false), "");
  ASSERT_NE(check::compare(rebuilt, old), "") << "the rebuild moves entries";
  const Files done = readFiles(clean);

  // Kills spread over the whole run and beyond it: a loaded machine makes
  // some runs slower than the one measured.
  const int kKills = 60;
  int oldLayout = 0, newLayout = 0, between = 0;
  for (int i = 0; i < kKills; ++i) {
    const uint64_t at = 1 + static_cast<uint64_t>(duration.count()) * 2 * i / kKills;
    SCOPED_TRACE("killed after " + std::to_string(at) + " us of " +
                 std::to_string(duration.count()));
    TempDir dir;
    writeFiles(dir, start);
    rebuildIn(dir, at);
    ImgArchive after(defaultFileSystem());
    ASSERT_TRUE(after.open(dir.file("a.img"))) << "the archive does not open";
    const check::ArchiveState now = check::capture(after);
    after.close();
    bool whole = true;
    if (check::compare(now, old).empty()) {
      ++oldLayout;
    } else if (check::compare(now, rebuilt).empty()) {
      ++newLayout;
      EXPECT_EQ(readFileBytes(dir.file("a.img")), done.at("a.img"));
    } else if (version == 1 && readFileBytes(dir.file("a.img")) == done.at("a.img") &&
               readFileBytes(dir.file("a.dir")) == start.at("a.dir")) {
      // Between the two replaces: the new companion waits, complete.
      ++between;
      EXPECT_EQ(readFileBytes(dir.file(std::string("a.dir") + kTemp)), done.at("a.dir"));
      whole = false;
    } else {
      ADD_FAILURE() << "neither layout: " << check::compare(now, old) << " / "
                    << check::compare(now, rebuilt);
      whole = false;
    }
    // Whatever a kill left behind (a temporary file, say), the next rebuild
    // of a whole archive works.
    if (whole && i % 10 == 0) {
      rebuildIn(dir, 0);
      ASSERT_TRUE(after.open(dir.file("a.img")));
      EXPECT_EQ(check::compare(check::capture(after), rebuilt), "") << "rebuilt again";
    }
  }
  EXPECT_GT(oldLayout, 0) << "some kills came before the replace";
  EXPECT_GT(newLayout, 0) << "some came after it";
  std::cout << "version " << version << ": rebuild of " << duration.count() << " us killed "
            << kKills << " times: " << oldLayout << " old layout, " << newLayout << " new, "
            << between << " between the replaces of the data file and the companion\n";
}

INSTANTIATE_TEST_SUITE_P(Versions, KillTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace draskel
