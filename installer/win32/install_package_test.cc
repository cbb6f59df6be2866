// The mod package that the Windows build lays out, and an install from it
// with the real console.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/win32/installer_driver.h"
#include "platform/test_util.h"

namespace draskel::install {
namespace {

namespace fs = std::filesystem;
using draskel::testing::readFileBytes;
using testing::binaryFolder;

std::string packageFolder() { return binaryFolder() + "\\..\\package"; }

TEST(InstallPackageTest, LaidOutForModAuthors) {
  const fs::path package = packageFolder();
  std::vector<std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
    contents.push_back(fs::relative(entry.path(), package).generic_string() +
                       (entry.is_directory() ? "/" : ""));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"Backups/", "Backups/gta3.img/",
                                                "Backups/player.img/", "Install.exe",
                                                "Install.plug", "README.txt", "gta3.img/",
                                                "player.img/"}));

  EXPECT_EQ(readFileBytes((package / "Install.exe").string()),
            readFileBytes(binaryFolder() + "\\Install.exe"));
  EXPECT_EQ(readFileBytes((package / "Install.plug").string()),
            readFileBytes(binaryFolder() + "\\Draskel.exe"))
      << "the console, under the name the installer starts";

  std::string readme = readFileBytes((package / "README.txt").string());
  for (const char* mention : {"gta3.img\\", "player.img\\", "Backups\\gta3.img\\", "Install.plug",
                              ".dff", ".txd"})
    EXPECT_NE(readme.find(mention), std::string::npos) << mention;
  size_t lineFeeds = std::count(readme.begin(), readme.end(), '\n');
  EXPECT_GT(lineFeeds, 10u);
  size_t crlf = 0;
  for (size_t at = readme.find("\r\n"); at != std::string::npos; at = readme.find("\r\n", at + 2))
    ++crlf;
  EXPECT_EQ(crlf, lineFeeds) << "Windows line ends throughout";
}

}  // namespace
}  // namespace draskel::install
