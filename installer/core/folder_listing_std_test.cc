#include "installer/core/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/test_util.h"

namespace draskel::install {
namespace {

using draskel::testing::TempDir;
using draskel::testing::writeFileBytes;

TEST(FolderListingTest, DotNamesAreHidden) {
  TempDir dir;
  writeFileBytes(dir.file(".hidden.dff"), "x");
  writeFileBytes(dir.file("shown.dff"), "x");
  std::filesystem::create_directory(dir.path() / ".config");
  std::filesystem::create_directory(dir.path() / "Games");

  std::vector<FolderEntry> entries;
  std::string error;
  ASSERT_TRUE(listFolder(dir.path().string(), &entries, &error)) << error;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  struct Expected {
    const char* name;
    bool isFolder, hidden;
  } expected[] = {
      {".config", true, true}, {".hidden.dff", false, true}, {"Games", true, false},
      {"shown.dff", false, false}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].isFolder, expected[i].isFolder) << expected[i].name;
    EXPECT_EQ(entries[i].hidden, expected[i].hidden) << expected[i].name;
  }

  EXPECT_FALSE(listFolder(dir.file("nothing"), &entries, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace draskel::install
