// The mod package that the Windows build lays out, and an install from it
// with the real console.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/win32/installer_driver.h"
#include "installer/win32/resource_ids.h"
#include "platform/test_util.h"

namespace draskel::install {
namespace {

namespace fs = std::filesystem;
using draskel::testing::readFileBytes;
using draskel::testing::writeFileBytes;
using testing::binaryFolder;
using testing::InstallerProcess;
using testing::InstallerSetup;
using testing::waitFor;

constexpr size_t kSector = 2048;

std::string packageFolder() { return binaryFolder() + "\\..\\package"; }

TEST(InstallPackageTest, LaidOutForModAuthors) {
  const fs::path package = packageFolder();
  std::vector<std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
    contents.push_back(fs::relative(entry.path(), package).generic_string() +
                       (entry.is_directory() ? "/" : ""));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{
                          "Backups/", "Backups/gta3.img/", "Backups/player.img/", "Install.exe",
                          "Install.plug", "README.txt", "gta3.img/", "player.img/"}));

  EXPECT_EQ(readFileBytes((package / "Install.exe").string()),
            readFileBytes(binaryFolder() + "\\Install.exe"));
  EXPECT_EQ(readFileBytes((package / "Install.plug").string()),
            readFileBytes(binaryFolder() + "\\Draskel.exe"))
      << "the console, under the name the installer starts";

  std::string readme = readFileBytes((package / "README.txt").string());
  for (const char* mention :
       {"gta3.img\\", "player.img\\", "Backups\\gta3.img\\", "Install.plug", ".dff", ".txd"})
    EXPECT_NE(readme.find(mention), std::string::npos) << mention;
  size_t lineFeeds = std::count(readme.begin(), readme.end(), '\n');
  EXPECT_GT(lineFeeds, 10u);
  size_t crlf = 0;
  for (size_t at = readme.find("\r\n"); at != std::string::npos; at = readme.find("\r\n", at + 2))
    ++crlf;
  EXPECT_EQ(crlf, lineFeeds) << "Windows line ends throughout";
}

// The names of a program file's sections and its count of symbols, from
// its PE and COFF headers; names longer than eight characters stand in the
// symbol table's strings as "/" and an offset.
struct PeFacts {
  std::vector<std::string> sections;
  uint32_t symbols = 0;
};

PeFacts peFacts(const std::string& image) {
  PeFacts facts;
  auto get = [&](size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(image.at(at + i));
    return value;
  };
  size_t pe = get(0x3C, 4);
  EXPECT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
  size_t sectionCount = get(pe + 6, 2);
  facts.symbols = get(pe + 12, 4);
  size_t table = pe + 24 + get(pe + 20, 2);
  for (size_t i = 0; i < sectionCount; ++i)
    facts.sections.push_back(image.substr(table + 40 * i, 8).c_str());
  return facts;
}

TEST(InstallPackageTest, ProgramsAreStripped) {
  for (const char* name : {"Install.exe", "Install.plug"}) {
    PeFacts facts = peFacts(readFileBytes(packageFolder() + "\\" + name));
    EXPECT_EQ(facts.symbols, 0u) << name;
    EXPECT_GE(facts.sections.size(), 3u) << name;
    for (const std::string& section : facts.sections) {
      EXPECT_NE(section.rfind("/", 0), 0u) << name << ": a section with a long name, " << section;
      EXPECT_NE(section.rfind(".debug", 0), 0u) << name << ": " << section;
    }
  }
}

// A version-2 archive: "VER2", the count, 32-byte records, 32 bytes that
// readers skip, then each entry's data from a sector boundary on.
std::string makeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto put = [](std::string& to, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) to[at + i] = static_cast<char>(value >> (8 * i));
  };
  size_t header = 8 + 32 * entries.size() + 32;
  size_t sector = (header + kSector - 1) / kSector;
  std::string archive(sector * kSector, '\0');
  archive.replace(0, 4, "VER2");
  put(archive, 4, static_cast<uint32_t>(entries.size()), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, data] = entries[i];
    size_t sectors = (data.size() + kSector - 1) / kSector;
    size_t record = 8 + 32 * i;
    put(archive, record, static_cast<uint32_t>(sector), 4);
    put(archive, record + 4, static_cast<uint32_t>(sectors), 2);
    archive.replace(record + 8, name.size(), name);
    std::string padded = data;
    padded.resize(sectors * kSector, '\0');
    archive += padded;
    sector += sectors;
  }
  return archive;
}

struct ArchiveEntry {
  std::string name;
  std::string data;  // whole sectors
};

// Reads a version-2 archive back, checking that its directory is
// consistent: every entry after the header, inside the file and apart from
// the others, and the file ending where the data that lies last ends.
std::vector<ArchiveEntry> readArchive(const std::string& archive) {
  std::vector<ArchiveEntry> entries;
  auto get = [&](size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(archive.at(at + i));
    return value;
  };
  EXPECT_EQ(archive.substr(0, 4), "VER2");
  EXPECT_EQ(archive.size() % kSector, 0u);
  size_t count = get(4, 4);
  size_t headerSize = 40 + 32 * count;
  std::vector<std::pair<size_t, size_t>> spans;
  size_t end = (headerSize + kSector - 1) / kSector * kSector;
  for (size_t i = 0; i < count; ++i) {
    size_t record = 8 + 32 * i;
    size_t offset = get(record, 4) * kSector;
    size_t sizeSectors = get(record + 4, 2), altSizeSectors = get(record + 6, 2);
    size_t length = (altSizeSectors ? altSizeSectors : sizeSectors) * kSector;
    std::string field = archive.substr(record + 8, 24);
    EXPECT_NE(field.find('\0'), std::string::npos) << "a name ends within its field";
    EXPECT_GE(offset, headerSize) << field.c_str();
    EXPECT_LE(offset + length, archive.size()) << field.c_str();
    for (const auto& [from, to] : spans)
      EXPECT_TRUE(length == 0 || offset + length <= from || offset >= to)
          << field.c_str() << " overlaps";
    if (length) spans.emplace_back(offset, offset + length);
    end = std::max(end, offset + length);
    entries.push_back({field.c_str(), archive.substr(std::min(offset, archive.size()), length)});
  }
  EXPECT_EQ(archive.size(), end) << "the file ends with the data that lies last";
  return entries;
}

std::string pattern(const std::string& seed, size_t length) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(seed[i % seed.size()] + i / 7);
  return data;
}

// Equal bytes; on a difference, the lengths and where it begins.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, differing from byte " << at;
}

std::string padded(std::string data) {
  data.resize((data.size() + kSector - 1) / kSector * kSector, '\0');
  return data;
}

// The console's process started by process `parent`, if it still runs.
HANDLE consoleProcess(DWORD parent) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  HANDLE found = nullptr;
  for (BOOL more = Process32First(snapshot, &entry); more && !found;
       more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, "Install.plug") == 0)
      found = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

TEST(InstallPackageTest, InstallsWithTheRealConsole) {
  InstallerSetup setup;
  for (const char* name : {"Install.exe", "Install.plug"})
    ASSERT_TRUE(CopyFileA((packageFolder() + "\\" + name).c_str(),
                          (setup.installer() + "\\" + name).c_str(), FALSE));
  const std::string oldApple = pattern("apple", 100), tree = pattern("tree", 4000),
                    zebra = pattern("zebra", 10), oldBody = pattern("body", 300),
                    head = pattern("head", 2048);
  const std::string newApple = pattern("APPLE", 3000), car = pattern("car", 5000),
                    newBody = pattern("BODY", 2100);
  writeFileBytes(setup.game() + "\\models\\gta3.img",
                 makeArchive({{"apple.dff", oldApple}, {"tree.dff", tree}, {"zebra.txd", zebra}}));
  writeFileBytes(setup.game() + "\\models\\player.img",
                 makeArchive({{"body.dff", oldBody}, {"head.txd", head}}));
  writeFileBytes(setup.game() + "\\gta_sa.exe", "MZ");
  writeFileBytes(setup.installer() + "\\gta3.img\\apple.dff", newApple);
  writeFileBytes(setup.installer() + "\\gta3.img\\NewCar.TXD", car);
  writeFileBytes(setup.installer() + "\\gta3.img\\readme.txt", "not installed");
  writeFileBytes(setup.installer() + "\\player.img\\body.dff", newBody);

  InstallerProcess run;
  ASSERT_TRUE(run.start(setup.installer() + "\\Install.exe", setup.game()));
  ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(run.item(IDC_INSTALL)) != 0; }));
  PostMessageA(run.item(IDC_INSTALL), BM_CLICK, 0, 0);
  HWND box = run.waitForBox();
  ASSERT_NE(box, nullptr);
  HANDLE console = consoleProcess(run.pid());
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  DWORD status = 99;
  ASSERT_TRUE(run.waitForExit(&status));
  EXPECT_EQ(status, 0u);
  // The console outlives the installer; its work is done when it ends.
  if (console) {
    EXPECT_EQ(WaitForSingleObject(console, 30000), WAIT_OBJECT_0);
    CloseHandle(console);
  }

  // Backups of the entries that were replaced, in whole sectors; none for
  // the entry that is new to its archive.
  EXPECT_TRUE(sameBytes(readFileBytes(setup.installer() + "\\Backups\\gta3.img\\apple.dff"),
                        padded(oldApple)));
  EXPECT_TRUE(sameBytes(readFileBytes(setup.installer() + "\\Backups\\player.img\\body.dff"),
                        padded(oldBody)));
  EXPECT_FALSE(fs::exists(setup.installer() + "\\Backups\\gta3.img\\NewCar.TXD"));

  std::vector<ArchiveEntry> gta3 = readArchive(readFileBytes(setup.game() + "\\models\\gta3.img"));
  ASSERT_EQ(gta3.size(), 4u);
  EXPECT_EQ(gta3[0].name, "apple.dff");
  EXPECT_TRUE(sameBytes(gta3[0].data, padded(newApple))) << "replaced in its place";
  EXPECT_EQ(gta3[1].name, "tree.dff");
  EXPECT_TRUE(sameBytes(gta3[1].data, padded(tree)));
  EXPECT_EQ(gta3[2].name, "zebra.txd");
  EXPECT_TRUE(sameBytes(gta3[2].data, padded(zebra)));
  EXPECT_EQ(gta3[3].name, "NewCar.TXD");
  EXPECT_TRUE(sameBytes(gta3[3].data, padded(car))) << "added";

  std::vector<ArchiveEntry> player =
      readArchive(readFileBytes(setup.game() + "\\models\\player.img"));
  ASSERT_EQ(player.size(), 2u);
  EXPECT_EQ(player[0].name, "body.dff");
  EXPECT_TRUE(sameBytes(player[0].data, padded(newBody)));
  EXPECT_EQ(player[1].name, "head.txd");
  EXPECT_TRUE(sameBytes(player[1].data, padded(head)));
}

}  // namespace
}  // namespace draskel::install
