#include "installer/core/archive_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace draskel::install {
namespace {

std::string record(const std::string& nameField) {
  std::string r(8, '\x01');
  std::string field = nameField;
  field.resize(24, '\0');
  return r + field;
}

std::string header(uint32_t count) {
  std::string h = "VER2";
  for (int i = 0; i < 4; ++i) h += static_cast<char>((count >> (8 * i)) & 0xFF);
  return h;
}

TEST(ArchiveNamesTest, DirectoryLengthFromTheHeader) {
  EXPECT_EQ(directoryLength(header(0)), 8u);
  EXPECT_EQ(directoryLength(header(16000)), 8u + 32u * 16000);
  EXPECT_EQ(directoryLength(header(0xFFFFFFFFu)), 8u + 32ull * 0xFFFFFFFFu);
  EXPECT_EQ(directoryLength("VER2"), std::nullopt) << "too short";
  EXPECT_EQ(directoryLength(std::string("VER3\0\0\0\0", 8)), std::nullopt);
  EXPECT_EQ(directoryLength(std::string("\x02\0\0\0\0\0\0\0", 8)), std::nullopt);
}

TEST(ArchiveNamesTest, NamesAsTheConsoleReadsThem) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::vector<std::string>> names;
  } cases[] = {
      {"empty", header(0), std::vector<std::string>{}},
      {"two", header(2) + record("apple.dff") + record("Tree.TXD"),
       std::vector<std::string>{"apple.dff", "Tree.TXD"}},
      {"a name filling its field ends after 23 characters",
       header(1) + record(std::string(24, 'n')), std::vector<std::string>{std::string(23, 'n')}},
      {"bytes after the zero are no part of the name", header(1) + record(std::string("ab\0cd", 5)),
       std::vector<std::string>{"ab"}},
      {"the last record cut short", header(2) + record("a.dff") + record("b.dff").substr(0, 11),
       std::vector<std::string>{"a.dff", "b.d"}},
      {"the last record missing", header(2) + record("a.dff"),
       std::vector<std::string>{"a.dff", ""}},
      {"an earlier record cut short", header(3) + record("a.dff") + record("b.dff").substr(0, 31),
       std::nullopt},
      {"a count far beyond the bytes", header(0xFFFFFFFFu) + record("a.dff"), std::nullopt},
      {"another version", "VER3" + record("a.dff"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(directoryNames(c.bytes), c.names) << c.what;
}

TEST(ArchiveNamesTest, EntryNamesCompareAsTheConsoleCompares) {
  EXPECT_TRUE(sameEntryName("Apple.DFF", "apple.dff"));
  EXPECT_FALSE(sameEntryName("apple.dff", "apple.dff "));
  EXPECT_FALSE(sameEntryName("\xC9.dff", "\xE9.dff")) << "only ASCII letters fold";
  EXPECT_EQ(entryNameOf("short.dff"), "short.dff");
  EXPECT_EQ(entryNameOf(std::string(30, 'x')), std::string(23, 'x'));
}

}  // namespace
}  // namespace draskel::install
