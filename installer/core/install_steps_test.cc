#include "installer/core/install_steps.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/core/install_script.h"
#include "installer/core/payload_names.h"

namespace draskel::install {
namespace {

// An in-memory system: folders with their entries, one script file, and a
// record of every program start, message box and report.
class FakePlatform : public InstallPlatform {
 public:
  std::map<std::string, std::vector<FolderEntry>> folders;
  std::set<std::string> unwritablePaths;
  bool consoleMissing = false;

  std::map<std::string, std::string> files;  // what was written, by path
  std::vector<std::string> calls;            // the steps, in order
  std::optional<InstallError> reported;
  std::optional<int> endStatus;

  void pointFileList(const std::string& folder) override {
    calls.push_back("point " + folder);
    auto it = folders.find(folder);
    if (it == folders.end()) throw InstallError(InstallErrorCode::kPayloadFolderUnreadable, folder);
    list_ = selectPayloadNames(it->second);
  }
  int fileCount() override { return static_cast<int>(list_.size()); }
  std::string fileName(int index) override { return list_.at(static_cast<size_t>(index)); }

  void createScript(const std::string& path) override {
    calls.push_back("create " + path);
    if (unwritablePaths.count(path)) throw InstallError(InstallErrorCode::kScriptNotCreated, path);
    script_ = path;
    files[path].clear();
  }
  void writeScript(const std::string& bytes) override { files.at(script_) += bytes; }
  void closeScript() override { calls.push_back("close script"); }

  void startProgram(const std::string& program, const std::string& commandLine) override {
    if (consoleMissing) throw InstallError(InstallErrorCode::kConsoleNotStarted, program);
    calls.push_back("start " + program + " | " + commandLine);
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    calls.push_back("message " + caption + ": " + text);
  }
  void reportError(const InstallError& error) override {
    calls.push_back("report " + std::to_string(error.number()));
    reported = error;
  }
  void endProgram(int status) override {
    calls.push_back("end");
    endStatus = status;
  }

 private:
  std::vector<std::string> list_;
  std::string script_;
};

std::vector<FolderEntry> filesNamed(std::initializer_list<const char*> names) {
  std::vector<FolderEntry> entries;
  for (const char* name : names) entries.push_back({name, false, false});
  return entries;
}

const InstallContext kExample{"C:\\Mods\\Pack", "D:\\Games\\GTA San Andreas"};

FakePlatform examplePlatform() {
  FakePlatform platform;
  // The listing order of the system is no order at all.
  platform.folders["C:\\Mods\\Pack\\gta3.img"] = filesNamed({"apple.txd", "apple.dff"});
  platform.folders["C:\\Mods\\Pack\\player.img"] = {};
  return platform;
}

TEST(InstallStepsTest, TheSevenLineExampleByteForByte) {
  FakePlatform platform = examplePlatform();
  clickInstall(kExample, platform);

  const std::string expected =
      "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
      "-export \"apple.dff\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
      "-export \"apple.txd\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.txd\"\r\n"
      "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.dff\"\r\n"
      "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.txd\"\r\n"
      "-close\r\n"
      "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n";
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Install.dat"), expected);
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{
                "point C:\\Mods\\Pack\\gta3.img",
                "create C:\\Mods\\Pack\\Install.dat",
                "point C:\\Mods\\Pack\\player.img",
                "close script",
                "start C:\\Mods\\Pack\\Install.plug | \"C:\\Mods\\Pack\\Install.plug\" -script "
                "\"C:\\Mods\\Pack\\Install.dat\"",
                "message MorvathInstall: Install Success !",
                "end",
            }));
  EXPECT_EQ(platform.endStatus, 0);
  EXPECT_FALSE(platform.reported);
}

TEST(InstallStepsTest, EmptyPayloadFoldersLeaveTheOpenLinesAlone) {
  FakePlatform platform;
  platform.folders["C:\\Mods\\Pack\\gta3.img"] = {{"notes.txt", false, false}};
  platform.folders["C:\\Mods\\Pack\\player.img"] = {};
  clickInstall(kExample, platform);
  EXPECT_EQ(platform.files.at("C:\\Mods\\Pack\\Install.dat"),
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
            "-close\r\n"
            "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n");
  EXPECT_EQ(platform.endStatus, 0);
}

TEST(InstallStepsTest, MixedCaseNamesAndBothGroups) {
  FakePlatform platform;
  const InstallContext context{"E:\\", "F:\\"};  // both at drive roots
  platform.folders["E:\\\\gta3.img"] = {};
  platform.folders["E:\\\\player.img"] =
      filesNamed({"b.TXD", "A.dff", "readme.txt", "a.txd", "C.Dff"});
  platform.folders["E:\\\\player.img"].push_back({"sub.dff", true, false});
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
  EXPECT_EQ(platform.calls.at(4),
            "start E:\\\\Install.plug | \"E:\\\\Install.plug\" -script \"E:\\\\Install.dat\"");
}

TEST(InstallStepsTest, SpacesStayInsideTheQuotes) {
  FakePlatform platform;
  const InstallContext context{"C:\\My Mods\\Car Pack", "C:\\Program Files\\GTA SA"};
  platform.folders["C:\\My Mods\\Car Pack\\gta3.img"] = filesNamed({"my car.dff"});
  platform.folders["C:\\My Mods\\Car Pack\\player.img"] = {};
  clickInstall(context, platform);
  EXPECT_EQ(platform.files.at("C:\\My Mods\\Car Pack\\Install.dat"),
            "-open \"C:\\\\Program Files\\\\GTA SA\\\\models\\\\gta3.img\"\r\n"
            "-export \"my car.dff\" \"C:\\\\My Mods\\\\Car Pack\\\\Backups\\\\gta3.img\\\\my "
            "car.dff\"\r\n"
            "-import \"C:\\\\My Mods\\\\Car Pack\\\\gta3.img\\\\my car.dff\"\r\n"
            "-close\r\n"
            "-open \"C:\\\\Program Files\\\\GTA SA\\\\models\\\\player.img\"\r\n");
  EXPECT_EQ(platform.calls.at(4),
            "start C:\\My Mods\\Car Pack\\Install.plug | \"C:\\My Mods\\Car "
            "Pack\\Install.plug\" -script \"C:\\My Mods\\Car Pack\\Install.dat\"");
}

// Each failure reports once, ends the program with its number, and leaves
// the later steps unrun.
TEST(InstallStepsTest, AFailingStepStopsTheRest) {
  const std::string script = "C:\\Mods\\Pack\\Install.dat";
  const std::string gta3Group =
      "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\gta3.img\"\r\n"
      "-export \"apple.dff\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.dff\"\r\n"
      "-export \"apple.txd\" \"C:\\\\Mods\\\\Pack\\\\Backups\\\\gta3.img\\\\apple.txd\"\r\n"
      "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.dff\"\r\n"
      "-import \"C:\\\\Mods\\\\Pack\\\\gta3.img\\\\apple.txd\"\r\n"
      "-close\r\n";
  const std::string wholeScript =
      gta3Group + "-open \"D:\\\\Games\\\\GTA San Andreas\\\\models\\\\player.img\"\r\n";

  struct Case {
    const char* what;
    void (*breakIt)(FakePlatform&);
    InstallErrorCode code;
    std::optional<std::string> script;  // none: never created
  } cases[] = {
      {"gta3.img payload missing",
       [](FakePlatform& p) { p.folders.erase("C:\\Mods\\Pack\\gta3.img"); },
       InstallErrorCode::kPayloadFolderUnreadable, std::nullopt},
      {"script cannot be created",
       [](FakePlatform& p) { p.unwritablePaths.insert("C:\\Mods\\Pack\\Install.dat"); },
       InstallErrorCode::kScriptNotCreated, std::nullopt},
      {"player.img payload missing",
       [](FakePlatform& p) { p.folders.erase("C:\\Mods\\Pack\\player.img"); },
       InstallErrorCode::kPayloadFolderUnreadable, gta3Group},
      {"console missing", [](FakePlatform& p) { p.consoleMissing = true; },
       InstallErrorCode::kConsoleNotStarted, wholeScript},
      {"a name with a line break",
       [](FakePlatform& p) {
         p.folders["C:\\Mods\\Pack\\player.img"] = filesNamed({"x.dff", "evil\r\n-close\r\n.txd"});
       },
       InstallErrorCode::kUnsafeText, gta3Group},
      {"a name with a quote",
       [](FakePlatform& p) { p.folders["C:\\Mods\\Pack\\gta3.img"] = filesNamed({"a\" \"b.dff"}); },
       InstallErrorCode::kUnsafeText, std::nullopt},
  };
  for (const Case& c : cases) {
    FakePlatform platform = examplePlatform();
    c.breakIt(platform);
    clickInstall(kExample, platform);
    ASSERT_TRUE(platform.reported) << c.what;
    EXPECT_EQ(platform.reported->code(), c.code) << c.what;
    EXPECT_EQ(platform.endStatus, static_cast<int>(c.code)) << c.what;
    if (c.script) {
      EXPECT_EQ(platform.files.at(script), *c.script) << c.what;
    } else {
      EXPECT_EQ(platform.files.count(script), 0u) << c.what;
    }
    for (const std::string& call : platform.calls) {
      EXPECT_NE(call.rfind("start ", 0), 0u) << c.what << ": the console must not start";
      EXPECT_NE(call.rfind("message ", 0), 0u) << c.what << ": no success message";
    }
    EXPECT_EQ(platform.calls.back(), "end") << c.what;
  }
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
    ASSERT_TRUE(platform.reported) << c.mention;
    EXPECT_EQ(platform.reported->code(), InstallErrorCode::kUnsafeText);
    EXPECT_NE(std::string(platform.reported->what()).find(c.mention), std::string::npos)
        << platform.reported->what();
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"report 1003", "end"})) << c.mention;
  }
}

TEST(InstallStepsTest, PrintableAndEightBitTextPasses) {
  // Bytes above 0x7F are ANSI letters, not control characters.
  EXPECT_NO_THROW(refuseUnsafeText("name", "caf\xE9 \xFF~'!&;%.dff"));
  EXPECT_EQ(visibleText("a\r\nb\x01\"c"), "a<0x0D><0x0A>b<0x01>\"c");
}

TEST(InstallStepsTest, ErrorReportShowsNumberAndText) {
  InstallError error(InstallErrorCode::kScriptNotCreated, "The install script cannot be created.");
  std::string text = errorReportText(error);
  EXPECT_NE(text.find("1004"), std::string::npos) << text;
  EXPECT_NE(text.find("The install script cannot be created."), std::string::npos) << text;
}

}  // namespace
}  // namespace draskel::install
