#include "installer/core/paths.h"

#include <gtest/gtest.h>

namespace draskel::install {
namespace {

TEST(PathsTest, EscapingDoublesEveryBackslash) {
  struct Case {
    const char* path;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"C:\\", "C:\\\\"},
      {"D:\\Games\\GTA San Andreas", "D:\\\\Games\\\\GTA San Andreas"},
      {"\\\\server\\share\\x", "\\\\\\\\server\\\\share\\\\x"},
      {"a\\\\b", "a\\\\\\\\b"},
      {"no separators / here", "no separators / here"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapePath(c.path), c.escaped) << c.path;
}

TEST(PathsTest, JoinsKeepWhatTheyAreGiven) {
  // A folder at a drive root already ends in "\": the joined paths hold a
  // doubled separator, passed on as formed.
  EXPECT_EQ(gameProbePath("D:\\Games\\GTA San Andreas"), "D:\\Games\\GTA San Andreas\\gta_sa.exe");
  EXPECT_EQ(gameProbePath("D:\\"), "D:\\\\gta_sa.exe");
  EXPECT_EQ(scriptFilePath("C:\\Mods\\Pack"), "C:\\Mods\\Pack\\Install.dat");
  EXPECT_EQ(scriptFilePath("E:\\"), "E:\\\\Install.dat");
  EXPECT_EQ(consoleProgramPath("C:\\Mods\\Pack"), "C:\\Mods\\Pack\\Install.plug");
  EXPECT_EQ(payloadFolderPath("E:\\", "player.img"), "E:\\\\player.img");
  EXPECT_EQ(gamesListPath("E:\\"), "E:\\\\Games.txt");
  EXPECT_EQ(archivePath("D:\\GTA", "gta3.img"), "D:\\GTA\\models\\gta3.img");
  EXPECT_EQ(uninstallBatchPath("C:\\Mods\\Pack"), "C:\\Mods\\Pack\\Uninstall.bat");
}

TEST(PathsTest, ParentFolders) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Mods\\Pack\\Install.exe", "C:\\Mods\\Pack"},
      {"C:\\Install.exe", "C:\\"},
      {"\\\\server\\share\\Install.exe", "\\\\server\\share"},
      {"Z:/tmp/x/Install.exe", "Z:/tmp/x"},
      {"Install.exe", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parentFolder(c.path), c.folder) << c.path;
}

TEST(PathsTest, CommandLineQuotesEveryPathUnescaped) {
  EXPECT_EQ(consoleCommandLine("C:\\My Mods\\A Pack\\Install.plug",
                               "C:\\My Mods\\A Pack\\Install.dat", "E:\\\\Install.log"),
            "\"C:\\My Mods\\A Pack\\Install.plug\" -script \"C:\\My Mods\\A Pack\\Install.dat\" "
            "-log \"E:\\\\Install.log\" -stopOnError");
}

TEST(PathsTest, FolderChains) {
  struct Case {
    const char* folder;
    const char* root;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\", "C:\\", {}},
      {"C:\\Games", "C:\\", {"Games"}},
      {"c:\\Games\\GTA San Andreas\\", "C:\\", {"Games", "GTA San Andreas"}},
      {"z:", "Z:\\", {}},
      {"\\\\server\\share", "\\\\server\\share", {}},
      {"\\\\server\\share\\mods\\pack", "\\\\server\\share", {"mods", "pack"}},
      {"relative\\path", "", {}},
  };
  for (const Case& c : cases) {
    FolderChain chain = splitFolderPath(c.folder);
    EXPECT_EQ(chain.root, c.root) << c.folder;
    EXPECT_EQ(chain.names, c.names) << c.folder;
  }
}

TEST(PathsTest, FoldersAlongAChain) {
  FolderChain chain = splitFolderPath("C:\\Games\\GTA San Andreas");
  EXPECT_EQ(folderAtDepth(chain, 0), "C:\\");
  EXPECT_EQ(folderAtDepth(chain, 1), "C:\\Games");
  EXPECT_EQ(folderAtDepth(chain, 2), "C:\\Games\\GTA San Andreas");
  EXPECT_EQ(folderAtDepth(chain, 9), "C:\\Games\\GTA San Andreas");

  FolderChain unc = splitFolderPath("\\\\server\\share\\mods");
  EXPECT_EQ(folderAtDepth(unc, 0), "\\\\server\\share");
  EXPECT_EQ(folderAtDepth(unc, 1), "\\\\server\\share\\mods");

  EXPECT_EQ(subfolderPath("C:\\", "Games"), "C:\\Games");
  EXPECT_EQ(subfolderPath("C:\\Games", "GTA"), "C:\\Games\\GTA");
}

TEST(PathsTest, DriveOfADriveListEntry) {
  EXPECT_EQ(driveOfEntry("c: [SYSTEM]"), "c:");
  EXPECT_EQ(driveOfEntry("Z:"), "Z:");
  EXPECT_EQ(driveOfEntry("1: x"), "");
  EXPECT_EQ(driveOfEntry("c"), "");
  EXPECT_EQ(driveOfEntry(""), "");
}

}  // namespace
}  // namespace draskel::install
