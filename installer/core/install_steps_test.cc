#include "installer/core/install_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/core/install_script.h"
#include "installer/core/payload_names.h"

namespace draskel::install {
namespace {

// The start of a version-2 archive: "VER2", the count and the records.
std::string archiveWith(const std::vector<std::string>& names) {
  std::string bytes = "VER2";
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((names.size() >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string record(32, '\0');
    record[0] = static_cast<char>(i + 1);  // the offset: any
    record[4] = 1;                         // one sector
    record.replace(8, names[i].size(), names[i]);
    bytes += record;
  }
  return bytes;
}

// An in-memory system: folders with their entries, files by path, and a
// record of every change, program run, message box and end.
class FakePlatform : public InstallPlatform {
 public:
  std::map<std::string, std::vector<FolderEntry>> listings;  // what the file list sees
  std::set<std::string> folders;
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable, deniedArchives, busyArchives, uncreatable, unwritable,
      closedFolders;
  bool consoleMissing = false;
  int consoleStatus = 0;

  std::vector<std::string> calls;  // the changes and the ends, in order
  std::optional<int> endStatus;

  void pointFileList(const std::string& folder) override {
    calls.push_back("point " + folder);
    auto it = listings.find(folder);
    if (it == listings.end())
      throw InstallError(InstallErrorCode::kPayloadFolderUnreadable, folder);
    list_ = selectPayloadNames(it->second);
  }
  int fileCount() override { return static_cast<int>(list_.size()); }
  std::string fileName(int index) override { return list_.at(static_cast<size_t>(index)); }

  bool fileExists(const std::string& path) override { return files.count(path) != 0; }
  bool folderExists(const std::string& path) override { return folders.count(path) != 0; }
  bool createFolder(const std::string& path, std::string* reason) override {
    if (uncreatable.count(path)) {
      *reason = "Access denied.";
      return false;
    }
    calls.push_back("create folder " + path);
    folders.insert(path);
    return true;
  }
  bool canRead(const std::string& path, std::string* reason) override {
    *reason = "Unreadable.";
    return files.count(path) && !unreadable.count(path);
  }
  bool readFile(const std::string& path, std::string* bytes, std::string* reason) override {
    *reason = "Unreadable.";
    if (!canRead(path, reason)) return false;
    *bytes = files.at(path);
    return true;
  }
  ArchiveAccess readArchiveStart(const std::string& path, uint64_t length, std::string* start,
                                 std::string* reason) override {
    *reason = "The system's reason.";
    if (busyArchives.count(path)) return ArchiveAccess::kInUse;
    if (deniedArchives.count(path)) return ArchiveAccess::kDenied;
    if (!files.count(path)) return ArchiveAccess::kMissing;
    *start = files.at(path).substr(0, length);
    return ArchiveAccess::kOpened;
  }
  bool canCreateIn(const std::string& folder, std::string* reason) override {
    *reason = "Access denied.";
    return !closedFolders.count(folder);
  }
  WriteResult writeFile(const std::string& path, const std::string& bytes,
                        std::string* reason) override {
    *reason = "Disk full.";
    if (uncreatable.count(path)) return WriteResult::kNotCreated;
    calls.push_back("write " + path);
    files[path] = unwritable.count(path) ? bytes.substr(0, bytes.size() / 2) : bytes;
    return unwritable.count(path) ? WriteResult::kNotWritten : WriteResult::kWritten;
  }
  bool runConsole(const std::string& program, const std::string& commandLine, int* status,
                  std::string* reason) override {
    if (consoleMissing) {
      *reason = "The system cannot find the file specified.";
      return false;
    }
    calls.push_back("run " + program + " | " + commandLine);
    *status = consoleStatus;
    return true;
  }
  void showMessage(const std::string& text, const std::string& caption, bool error) override {
    calls.push_back((error ? "error box " : "box ") + caption + ": " + text);
  }
  void endProgram(int status) override {
    calls.push_back("end " + std::to_string(status));
    endStatus = status;
  }

  // The message box's text, if one was shown.
  std::string boxText() const {
    for (const std::string& call : calls)
      if (call.rfind("box ", 0) == 0 || call.rfind("error box ", 0) == 0) return call;
    return {};
  }
  bool changedAnything() const {
    return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("write ", 0) == 0 || call.rfind("create ", 0) == 0 ||
             call.rfind("run ", 0) == 0;
    });
  }

 private:
  std::vector<std::string> list_;
};

// A mod package in `context.installerFolder` with these payload files and
// its backup folders, and a game with these archive entries.
FakePlatform package(const InstallContext& context, const std::vector<std::string>& gta3Payload,
                     const std::vector<std::string>& playerPayload,
                     const std::vector<std::string>& gta3Entries,
                     const std::vector<std::string>& playerEntries) {
  FakePlatform platform;
  const std::string& installer = context.installerFolder;
  // Joined as the installer joins them: a folder at a drive root gives a
  // doubled separator.
  auto join = [](const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
  };
  const std::pair<std::string, const std::vector<std::string>*> payloads[] = {
      {"gta3.img", &gta3Payload}, {"player.img", &playerPayload}};
  for (const auto& [archive, names] : payloads) {
    std::string folder = join(installer, archive);
    platform.listings[folder] = {};
    for (const std::string& name : *names) {
      platform.listings[folder].push_back({name, false, false});
      platform.files[folder + "\\" + name] = "data of " + name;
    }
  }
  platform.folders = {join(installer, "Backups"), join(installer, "Backups") + "\\gta3.img",
                      join(installer, "Backups") + "\\player.img"};
  platform.files[context.gameFolder + "\\models\\gta3.img"] = archiveWith(gta3Entries);
  platform.files[context.gameFolder + "\\models\\player.img"] = archiveWith(playerEntries);
  return platform;
}

const InstallContext kExample{"C:\\Mods\\Pack", "D:\\Games\\GTA San Andreas"};
const std::string kScript = "C:\\Mods\\Pack\\Install.dat";
const std::string kUninstall = "C:\\Mods\\Pack\\Uninstall.dat";
const std::string kGta3Archive = "D:\\Games\\GTA San Andreas\\models\\gta3.img";
const std::string kPlayerArchive = "D:\\Games\\GTA San Andreas\\models\\player.img";

// The listing order of the system is no order at all.
FakePlatform examplePlatform() {
  return package(kExample, {"apple.txd", "apple.dff"}, {}, {"tree.dff", "APPLE.DFF", "apple.txd"},
                 {"body.dff"});
}

TEST(InstallStepsTest, TheSevenLineExampleByteForByte) {
  FakePlatform platform = examplePlatform();
  clickInstall(kExample, platform);

  EXPECT_EQ(platform.files.at(kScript),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-export \"apple.dff\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
            "-export \"apple.txd\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.txd\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.txd\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n");
  EXPECT_EQ(platform.files.at(kUninstall),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.txd\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n");
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{
                "point C:\\Mods\\Pack\\gta3.img",
                "point C:\\Mods\\Pack\\player.img",
                "write C:\\Mods\\Pack\\Install.dat",
                "write C:\\Mods\\Pack\\Uninstall.dat",
                "write C:\\Mods\\Pack\\Uninstall.bat",
                "run C:\\Mods\\Pack\\Install.plug | \"C:\\Mods\\Pack\\Install.plug\" -script "
                "\"C:\\Mods\\Pack\\Install.dat\" -log \"C:\\Mods\\Pack\\Install.log\" -stopOnError",
                "box MorvathInstall: Install Success !",
                "end 0",
            }));
}

TEST(InstallStepsTest, EmptyPayloadFoldersLeaveTheOpenLinesAlone) {
  FakePlatform platform = package(kExample, {"notes.txt"}, {}, {}, {});
  clickInstall(kExample, platform);
  const std::string opens =
      "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
      "-close\r\n"
      "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n";
  EXPECT_EQ(platform.files.at(kScript), opens);
  EXPECT_EQ(platform.files.at(kUninstall), opens);
  EXPECT_EQ(platform.endStatus, 0);
}

TEST(InstallStepsTest, MixedCaseNamesAndBothGroups) {
  const InstallContext context{"E:\\", "F:\\"};  // both at drive roots
  FakePlatform platform = package(context, {}, {"b.TXD", "A.dff", "readme.txt", "a.txd", "C.Dff"},
                                  {}, {"a.dff", "A.TXD", "B.txd", "c.dff"});
  platform.listings["E:\\\\player.img"].push_back({"sub.dff", true, false});
  clickInstall(context, platform);
  EXPECT_EQ(platform.files.at("E:\\\\Install.dat"),
            "-open \"F:\\\\\\\\models\\\\gta3.img\"\r\n"
            "-close\r\n"
            "-open \"F:\\\\\\\\models\\\\player.img\"\r\n"
            "-export \"A.dff\" \"E:\\\\\\\\Backups\\\\player.img\\\\A.dff\"\r\n"
            "-export \"a.txd\" \"E:\\\\\\\\Backups\\\\player.img\\\\a.txd\"\r\n"
            "-export \"b.TXD\" \"E:\\\\\\\\Backups\\\\player.img\\\\b.TXD\"\r\n"
            "-export \"C.Dff\" \"E:\\\\\\\\Backups\\\\player.img\\\\C.Dff\"\r\n"
            "-import \"E:\\\\\\\\player.img\\\\A.dff\"\r\n"
            "-import \"E:\\\\\\\\player.img\\\\a.txd\"\r\n"
            "-import \"E:\\\\\\\\player.img\\\\b.TXD\"\r\n"
            "-import \"E:\\\\\\\\player.img\\\\C.Dff\"\r\n");
  EXPECT_NE(std::find(platform.calls.begin(), platform.calls.end(),
                      "run E:\\\\Install.plug | \"E:\\\\Install.plug\" -script "
                      "\"E:\\\\Install.dat\" -log \"E:\\\\Install.log\" -stopOnError"),
            platform.calls.end());
}

TEST(InstallStepsTest, SpacesStayInsideTheQuotes) {
  const InstallContext context{"C:\\My Mods\\Car Pack", "C:\\Program Files\\GTA SA"};
  FakePlatform platform = package(context, {"my car.dff"}, {}, {"my car.dff"}, {});
  clickInstall(context, platform);
  EXPECT_EQ(platform.files.at("C:\\My Mods\\Car Pack\\Install.dat"),
            "-open \"C:\\\\Program Files\\\\GTA SA\\\\models\\\\gta3.img\"\r\n"
            "-export \"my car.dff\" \"C:\\\\My Mods\\\\Car Pack\\\\Backups\\\\gta3.img\\\\my "
            "car.dff\"\r\n"
            "-import \"C:\\\\My Mods\\\\Car Pack\\\\gta3.img\\\\my car.dff\"\r\n"
            "-close\r\n"
            "-open \"C:\\\\Program Files\\\\GTA SA\\\\models\\\\player.img\"\r\n");
  EXPECT_NE(std::find(platform.calls.begin(), platform.calls.end(),
                      "run C:\\My Mods\\Car Pack\\Install.plug | \"C:\\My Mods\\Car "
                      "Pack\\Install.plug\" -script \"C:\\My Mods\\Car Pack\\Install.dat\" -log "
                      "\"C:\\My Mods\\Car Pack\\Install.log\" -stopOnError"),
            platform.calls.end());
}

// An entry the game does not have gets no backup; the uninstall deletes
// it, and a list beside the backups remembers it for later installs.
TEST(InstallStepsTest, NewEntriesAreAddedAndTheUninstallDeletesThem) {
  FakePlatform platform =
      package(kExample, {"apple.dff", "NewCar.TXD"}, {"hat.dff"}, {"apple.dff"}, {"body.dff"});
  clickInstall(kExample, platform);
  EXPECT_EQ(platform.endStatus, 0);
  EXPECT_EQ(platform.files.at(kScript),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-export \"apple.dff\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\NewCar.TXD\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\player.img\\\\hat.dff\"\r\n");
  EXPECT_EQ(platform.files.at(kUninstall),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
            "-delete \"NewCar.TXD\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n"
            "-delete \"hat.dff\"\r\n");
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Backups\\gta3.img\\Added.txt"), "NewCar.TXD\r\n");
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Backups\\player.img\\Added.txt"), "hat.dff\r\n");
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Uninstall.bat"),
            "@echo off\r\n"
            "rem Puts back the game's files that the mod replaced and removes the ones it "
            "added.\r\n"
            "\"%~dp0Install.plug\" -script \"%~dp0Uninstall.dat\" -log \"%~dp0Uninstall.log\"\r\n"
            "if errorlevel 1 (echo The uninstall did not complete: see Uninstall.log.) else "
            "(echo The game's original files are back.)\r\n"
            "pause\r\n");
}

// What a first install leaves (backups, added lists, the mod's entries in
// the archives) makes a second one back up nothing: the backups keep the
// originals, and the uninstall stays the same.
TEST(InstallStepsTest, ASecondInstallKeepsTheOriginals) {
  FakePlatform platform = package(kExample, {"apple.dff", "NewCar.TXD"}, {"body.dff", "hat.dff"},
                                  {"apple.dff", "tree.dff"}, {"body.dff"});
  clickInstall(kExample, platform);
  ASSERT_EQ(platform.endStatus, 0);
  const std::string firstUninstall = platform.files.at(kUninstall);
  const std::string firstScript = platform.files.at(kScript);
  EXPECT_NE(firstScript.find("-export \"apple.dff\""), std::string::npos);
  EXPECT_NE(firstScript.find("-export \"body.dff\""), std::string::npos);

  // The console's work: the backups, and the added entries in the archives.
  platform.files["C:\\Mods\\Pack\\Backups\\gta3.img\\apple.dff"] = "original apple";
  platform.files["C:\\Mods\\Pack\\Backups\\player.img\\body.dff"] = "original body";
  platform.files[kGta3Archive] = archiveWith({"apple.dff", "tree.dff", "NewCar.TXD"});
  platform.files[kPlayerArchive] = archiveWith({"body.dff", "hat.dff"});
  platform.calls.clear();

  clickInstall(kExample, platform);
  ASSERT_EQ(platform.endStatus, 0);
  EXPECT_EQ(platform.files.at(kScript),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\NewCar.TXD\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\player.img\\\\body.dff\"\r\n"
            "-import \"C:\\\\Mods\\\\Pack\\\\player.img\\\\hat.dff\"\r\n");
  EXPECT_EQ(platform.files.at(kUninstall), firstUninstall);
  for (const std::string& call : platform.calls)
    EXPECT_EQ(call.find("Added.txt"), std::string::npos) << "unchanged lists stay as they are";
}

// A file name longer than an entry name can be is cut by the console when
// it imports it; the backup and the delete name the entry the same way.
TEST(InstallStepsTest, LongNamesAreCutAsTheConsoleCutsThem) {
  const std::string replaced = "a_very_long_model_name_of_a_car.dff";  // 35 characters
  const std::string added = "another_very_long_texture_name.txd";
  FakePlatform platform = package(kExample, {replaced, added}, {}, {replaced.substr(0, 23)}, {});
  clickInstall(kExample, platform);
  ASSERT_EQ(platform.endStatus, 0);
  EXPECT_NE(
      platform.files.at(kScript).find(
          "-export \"a_very_long_model_name_\" "
          "\"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\a_very_long_model_name_of_a_car.dff\""),
      std::string::npos)
      << platform.files.at(kScript);
  EXPECT_NE(platform.files.at(kUninstall).find("-delete \"another_very_long_textu\"\r\n"),
            std::string::npos)
      << platform.files.at(kUninstall);
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Backups\\gta3.img\\Added.txt"),
            "another_very_long_textu\r\n");
}

// Zip tools drop empty folders: a package without its backup folders gets
// them before anything else is written.
TEST(InstallStepsTest, MissingBackupFoldersAreCreatedFirst) {
  for (bool keepOuter : {false, true}) {
    FakePlatform platform = examplePlatform();
    platform.folders.clear();
    if (keepOuter) platform.folders.insert("C:\\Mods\\Pack\\Backups");
    clickInstall(kExample, platform);
    ASSERT_EQ(platform.endStatus, 0) << platform.boxText();
    std::vector<std::string> expected = {"point C:\\Mods\\Pack\\gta3.img",
                                         "point C:\\Mods\\Pack\\player.img",
                                         "create folder C:\\Mods\\Pack\\Backups",
                                         "create folder C:\\Mods\\Pack\\Backups\\gta3.img",
                                         "create folder C:\\Mods\\Pack\\Backups\\player.img",
                                         "write C:\\Mods\\Pack\\Install.dat"};
    if (keepOuter) expected.erase(expected.begin() + 2);
    EXPECT_EQ(
        std::vector<std::string>(platform.calls.begin(), platform.calls.begin() + expected.size()),
        expected);
  }
}

// Every check that fails before anything is written reports what is wrong
// and what to do, and ends the program with its number; nothing is
// written, no folder made and the console not started.
TEST(InstallStepsTest, ChecksBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    void (*breakIt)(FakePlatform&);
    InstallErrorCode code;
    const char* mention;  // in the report
  } cases[] = {
      {"gta3.img payload missing",
       [](FakePlatform& p) { p.listings.erase("C:\\Mods\\Pack\\gta3.img"); },
       InstallErrorCode::kPayloadFolderUnreadable, "C:\\Mods\\Pack\\gta3.img"},
      {"player.img payload missing",
       [](FakePlatform& p) { p.listings.erase("C:\\Mods\\Pack\\player.img"); },
       InstallErrorCode::kPayloadFolderUnreadable, "C:\\Mods\\Pack\\player.img"},
      {"a name with a line break",
       [](FakePlatform& p) {
         p.listings["C:\\Mods\\Pack\\player.img"] = {{"evil\r\n-close\r\n.txd", false, false}};
       },
       InstallErrorCode::kUnsafeText, "file name holds a line break"},
      {"a name with a quote",
       [](FakePlatform& p) {
         p.listings["C:\\Mods\\Pack\\gta3.img"] = {{"a\" \"b.dff", false, false}};
       },
       InstallErrorCode::kUnsafeText, "file name holds a double quote"},
      {"a payload file that cannot be read",
       [](FakePlatform& p) { p.unreadable.insert("C:\\Mods\\Pack\\gta3.img\\apple.txd"); },
       InstallErrorCode::kPayloadFileUnreadable, "C:\\Mods\\Pack\\gta3.img\\apple.txd"},
      {"no gta3.img in the game", [](FakePlatform& p) { p.files.erase(kGta3Archive); },
       InstallErrorCode::kArchiveMissing, "folder that holds gta_sa.exe"},
      {"a read-only player.img", [](FakePlatform& p) { p.deniedArchives.insert(kPlayerArchive); },
       InstallErrorCode::kArchiveNotWritable, "run Install.exe as administrator"},
      {"a models folder that takes no new files",
       [](FakePlatform& p) { p.closedFolders.insert("D:\\Games\\GTA San Andreas\\models"); },
       InstallErrorCode::kArchiveNotWritable, "models folder takes no new files"},
      {"the game holds gta3.img", [](FakePlatform& p) { p.busyArchives.insert(kGta3Archive); },
       InstallErrorCode::kArchiveInUse, "Close GTA San Andreas"},
      {"an archive of another kind",
       [](FakePlatform& p) { p.files[kGta3Archive] = "VER3 and more bytes"; },
       InstallErrorCode::kArchiveUnreadable, "does not begin with \"VER2\""},
      {"an archive cut short",
       [](FakePlatform& p) {
         p.files[kPlayerArchive] = archiveWith({"a.dff", "b.dff", "c.dff"}).substr(0, 8 + 40);
       },
       InstallErrorCode::kArchiveUnreadable, "cut short"},
      {"a backup folder that cannot be made",
       [](FakePlatform& p) {
         p.folders.erase("C:\\Mods\\Pack\\Backups\\gta3.img");
         p.uncreatable.insert("C:\\Mods\\Pack\\Backups\\gta3.img");
       },
       InstallErrorCode::kBackupFolderNotCreated, "folder that you can write to"},
      {"an added list that cannot be read",
       [](FakePlatform& p) {
         p.files["C:\\Mods\\Pack\\Backups\\player.img\\Added.txt"] = "x.dff\r\n";
         p.unreadable.insert("C:\\Mods\\Pack\\Backups\\player.img\\Added.txt");
       },
       InstallErrorCode::kAddedListFailed, "Backups\\player.img\\Added.txt"},
  };
  for (const Case& c : cases) {
    FakePlatform platform = examplePlatform();
    c.breakIt(platform);
    clickInstall(kExample, platform);
    EXPECT_EQ(platform.endStatus, static_cast<int>(c.code)) << c.what;
    const std::string box = platform.boxText();
    EXPECT_EQ(box.rfind("error box MorvathInstall: Error " +
                            std::to_string(static_cast<int>(c.code)) + "\n\n",
                        0),
              0u)
        << c.what << ": " << box;
    EXPECT_NE(box.find(c.mention), std::string::npos) << c.what << ": " << box;
    EXPECT_FALSE(platform.changedAnything()) << c.what;
    EXPECT_EQ(platform.calls.back(), "end " + std::to_string(static_cast<int>(c.code))) << c.what;
  }
}

// A file that cannot be written stops the steps after it; the console runs
// only once all of them are written.
TEST(InstallStepsTest, WritesThatFailStopTheRest) {
  struct Case {
    const char* what;
    void (*breakIt)(FakePlatform&);
    InstallErrorCode code;
    const char* lastWrite;  // null: none
  } cases[] = {
      {"added list cannot be created",
       [](FakePlatform& p) {
         p.uncreatable.insert("C:\\Mods\\Pack\\Backups\\gta3.img\\Added.txt");
       },
       InstallErrorCode::kAddedListFailed, nullptr},
      {"script cannot be created", [](FakePlatform& p) { p.uncreatable.insert(kScript); },
       InstallErrorCode::kScriptNotCreated, "Added.txt"},
      {"script cannot be written", [](FakePlatform& p) { p.unwritable.insert(kScript); },
       InstallErrorCode::kScriptNotWritten, "Install.dat"},
      {"uninstall cannot be created", [](FakePlatform& p) { p.uncreatable.insert(kUninstall); },
       InstallErrorCode::kUninstallNotWritten, "Install.dat"},
      {"console missing", [](FakePlatform& p) { p.consoleMissing = true; },
       InstallErrorCode::kConsoleNotStarted, "Uninstall.bat"},
  };
  for (const Case& c : cases) {
    FakePlatform platform = package(kExample, {"new.dff"}, {}, {}, {});
    c.breakIt(platform);
    clickInstall(kExample, platform);
    EXPECT_EQ(platform.endStatus, static_cast<int>(c.code)) << c.what;
    std::string lastWrite;
    for (const std::string& call : platform.calls) {
      EXPECT_NE(call.rfind("run ", 0), 0u) << c.what << ": the console must not start";
      if (call.rfind("write ", 0) == 0) lastWrite = call;
    }
    if (c.lastWrite) {
      EXPECT_NE(lastWrite.find(c.lastWrite), std::string::npos) << c.what << ": " << lastWrite;
    } else {
      EXPECT_EQ(lastWrite, "") << c.what;
    }
    EXPECT_EQ(platform.boxText().find("Install Success !"), std::string::npos) << c.what;
  }
}

// Success is said only when the console ended with status 0; otherwise the
// report says where the log and the originals are.
TEST(InstallStepsTest, AConsoleThatFailedIsNoSuccess) {
  struct Case {
    int status;
    const char* cause;
  } cases[] = {{1, "the archive console reported an error."},
               {-1073741819, "the archive console ended with status -1073741819."}};
  for (const Case& c : cases) {
    FakePlatform platform = examplePlatform();
    platform.consoleStatus = c.status;
    clickInstall(kExample, platform);
    EXPECT_EQ(platform.endStatus, 1015);
    const std::string box = platform.boxText();
    EXPECT_EQ(box.find("Install Success !"), std::string::npos);
    for (const std::string& mention :
         {std::string("Error 1015"), std::string(c.cause),
          std::string("C:\\Mods\\Pack\\Install.log"),
          std::string("C:\\Mods\\Pack\\Backups\\gta3.img\n"),
          std::string("C:\\Mods\\Pack\\Backups\\player.img\n"), std::string("Uninstall.bat")})
      EXPECT_NE(box.find(mention), std::string::npos) << mention << " in " << box;
    EXPECT_TRUE(platform.files.count(kUninstall)) << "what to undo stays";
  }
}

TEST(InstallStepsTest, TheMessageCaptionIsTheContexts) {
  InstallContext context = kExample;
  context.messageCaption = "Hot Rod Pack";
  FakePlatform platform = examplePlatform();
  clickInstall(context, platform);
  EXPECT_EQ(platform.boxText(), "box Hot Rod Pack: Install Success !");

  platform = examplePlatform();
  platform.files.erase(kGta3Archive);
  clickInstall(context, platform);
  EXPECT_EQ(platform.boxText().rfind("error box Hot Rod Pack: Error 1007", 0), 0u);
}

TEST(InstallStepsTest, UnsafeFoldersAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    InstallContext context;
    const char* mention;
  } cases[] = {
      {{"C:\\Mods\\Pa\"ck", "D:\\Games"}, "installer folder holds a double quote"},
      {{"C:\\Mods\\Pack", "D:\\Ga\nmes"}, "game folder holds a line break"},
      {{"C:\\Mods\\Pack", "D:\\Ga\rmes"}, "game folder holds a line break"},
      {{"C:\\Mods\\Pack", std::string("D:\\G\0a", 6)}, "game folder holds a control character"},
      {{"C:\\Mods\\Pack", "D:\\G\ta"}, "game folder holds a control character"},
      {{"C:\\Mods\\Pack", "D:\\G\x7F"}, "game folder holds a control character"},
  };
  for (const Case& c : cases) {
    FakePlatform platform = examplePlatform();
    clickInstall(c.context, platform);
    ASSERT_EQ(platform.calls.size(), 2u) << c.mention;
    EXPECT_EQ(platform.calls[0].rfind("error box MorvathInstall: Error 1003", 0), 0u);
    EXPECT_NE(platform.calls[0].find(c.mention), std::string::npos) << platform.calls[0];
    EXPECT_EQ(platform.calls[1], "end 1003");
  }
}

TEST(InstallStepsTest, PrintableAndEightBitTextPasses) {
  // Bytes above 0x7F are letters of the code page, not control characters.
  EXPECT_NO_THROW(refuseUnsafeText("name", "caf\xE9 \xFF~'!&;%.dff"));
  EXPECT_EQ(visibleText("a\r\nb\x01\"c"), "a<0x0D><0x0A>b<0x01>\"c");
}

TEST(InstallStepsTest, ErrorReportShowsNumberAndText) {
  InstallError error(InstallErrorCode::kScriptNotCreated, "The install script cannot be created.");
  std::string text = errorReportText(error);
  EXPECT_NE(text.find("1004"), std::string::npos) << text;
  EXPECT_NE(text.find("The install script cannot be created."), std::string::npos) << text;
}

TEST(InstallStepsTest, AddedListsReadAsTheyAreWritten) {
  EXPECT_EQ(addedListText({"a.dff", "B.TXD"}), "a.dff\r\nB.TXD\r\n");
  EXPECT_EQ(parseAddedList("a.dff\r\nB.TXD\r\n"), (std::vector<std::string>{"a.dff", "B.TXD"}));
  // Edited by hand: other line ends, blank lines, no last line end.
  EXPECT_EQ(parseAddedList("a.dff\n\r\n\nc d.txd"), (std::vector<std::string>{"a.dff", "c d.txd"}));
  EXPECT_TRUE(parseAddedList("").empty());
}

}  // namespace
}  // namespace draskel::install
