/*
 * Tests the texts through parseModTexts and ModTexts::format, giving whole Install.ini contents as
 * strings, so no file is needed. The cases cover the built-in texts, the line syntax, both UTF-16
 * byte orders, the refusal of texts that cannot be shown, and placeholders up to the length limit.
 * Where a text is refused, the tests compare with a fresh ModTexts, which holds the built-in
 * wording.
 */
#include "installer/core/mod_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace draskel::install {
namespace {

// The text as Notepad saves it as "Unicode": UTF-16, little-endian, with
// its byte order mark; or big-endian.
std::string utf16(const std::u16string& text, bool bigEndian = false) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // Splits the unit by arithmetic, so the bytes come out the same whatever the byte order of the
    // machine that runs the test.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

TEST(ModTextsTest, WithoutAFileTheTextsAreTheBuiltInOnes) {
  ModTexts texts = parseModTexts("");
  EXPECT_EQ(texts[Text::kWindowCaption], "MORVATH MOD V1 Install");
  EXPECT_EQ(texts[Text::kAuthorLine], "A modification made by Morvath");
  EXPECT_EQ(texts[Text::kTitleLine], "Morvath MOD For GTA San Andreas");
  EXPECT_EQ(texts[Text::kMessageCaption], "MorvathInstall");
  EXPECT_EQ(texts[Text::kStartStatus], "GTA Sna Andreas Not Found !");
  EXPECT_EQ(texts[Text::kInstallSuccess], "Install Success !");
  // Every key is its own.
  std::set<std::string> keys;
  // insert() reports false for a key already in the set. With a shared key, one line of
  // Install.ini would change two texts.
  for (const TextDefinition& text : textDefinitions())
    EXPECT_TRUE(keys.insert(std::string(text.key)).second) << text.key;
}

TEST(ModTextsTest, KeysGiveTheirTexts) {
  // Mixes "\r\n" and "\n" line ends, a UTF-8 byte order mark, comments, a section, an unknown key
  // and a line without '='. The doubled backslashes are C++ escapes: the file itself holds
  // \n{path}\\x\y, which becomes a line break, the placeholder, one backslash before "x", and an
  // untouched \y.
  ModTexts texts = parseModTexts(
      "\xEF\xBB\xBF; the installer of Hot Rods\r\n"
      "[Install]\r\n"
      "windowcaption = Hot Rods \xC3\xA9 Install  \r\n"
      "# the credit lines\n"
      "AuthorLine=Made by example.org = us\n"
      "TitleLine=\n"
      "Colour=red\n"
      "no key here\n"
      "Error1007=Il manque :\\n{path}\\\\x\\y\n"
      "MessageCaption=Hot Rods");
  EXPECT_EQ(texts[Text::kWindowCaption], "Hot Rods \xC3\xA9 Install");
  EXPECT_EQ(texts[Text::kAuthorLine], "Made by example.org = us") << "the first '=' ends the key";
  EXPECT_EQ(texts[Text::kTitleLine], "") << "given empty, it stays empty";
  EXPECT_EQ(texts[Text::kMessageCaption], "Hot Rods") << "the last line needs no line end";
  EXPECT_EQ(texts[Text::kError1007], "Il manque :\n{path}\\x\\y") << "a message's escapes";
  EXPECT_EQ(texts.format(Text::kError1007, {{"path", "D:\\Games"}}),
            "Il manque :\nD:\\Games\\x\\y");
}

TEST(ModTextsTest, TheLastOfTwoLinesWins) {
  EXPECT_EQ(parseModTexts("TitleLine=a\nTitleLine=b\n")[Text::kTitleLine], "b");
  // Blanks are trimmed before the comment sign is looked for, so an indented comment is still one.
  EXPECT_EQ(parseModTexts("  ;TitleLine=a\n")[Text::kTitleLine], "Morvath MOD For GTA San Andreas");
}

TEST(ModTextsTest, Utf16FilesReadAsUtf8) {
  // The car at the end of the caption lies beyond U+FFFF, so it is stored as a surrogate pair and
  // tests the joining of halves in both byte orders.
  for (bool bigEndian : {false, true}) {
    ModTexts texts = parseModTexts(
        utf16(u"WindowCaption=\u0418\u0433\u0440\u0430 \u30B2\u30FC\u30E0 \U0001F697\r\n"
              u"Prompt=\u0412\u044B\u0431\u0435\u0440\u0438\u0442\u0435:\r\n",
              bigEndian));
    EXPECT_EQ(texts[Text::kWindowCaption],
              "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 "
              "\xF0\x9F\x9A\x97")
        << bigEndian;
    EXPECT_EQ(texts[Text::kPrompt],
              "\xD0\x92\xD1\x8B\xD0\xB1\xD0\xB5\xD1\x80\xD0\xB8\xD1\x82\xD0\xB5:")
        << bigEndian;
  }
  // A lone half of a pair becomes the replacement character, not bytes
  // that are no UTF-8.
  EXPECT_EQ(parseModTexts(utf16(u"TitleLine=a\xD800z"))[Text::kTitleLine], "a\xEF\xBF\xBDz");
}

// A text that cannot be shown keeps the built-in one, key by key.
TEST(ModTextsTest, TextsThatCannotBeShownKeepTheBuiltInOnes) {
  // Each line breaks one rule of showable(). The control character's literal is split because
  // "\x07b" would be read as a single hex escape.
  struct Case {
    const char* what;
    std::string line;
    Text id;
  } cases[] = {
      {"100 KB of caption", "WindowCaption=" + std::string(100 * 1024, 'x'), Text::kWindowCaption},
      {"256 characters", "TitleLine=" + std::string(256, 'x'), Text::kTitleLine},
      {"a message of 2001 characters", "Error1001=" + std::string(2001, 'x'), Text::kError1001},
      {"not UTF-8 (Windows-1252)", "AuthorLine=Caf\xE9", Text::kAuthorLine},
      {"an overlong UTF-8 form", "AuthorLine=\xC0\xAF", Text::kAuthorLine},
      {"a cut-off UTF-8 character", "AuthorLine=ab\xE3\x82", Text::kAuthorLine},
      {"a control character",
       "Prompt=a\x07"
       "b",
       Text::kPrompt},
  };
  for (const Case& c : cases) {
    // The good line behind the bad one shows that parsing goes on after a refusal.
    ModTexts texts = parseModTexts(c.line + "\nMessageCaption=kept\n");
    EXPECT_EQ(texts[c.id], ModTexts()[c.id]) << c.what;
    EXPECT_EQ(texts[Text::kMessageCaption], "kept") << c.what << ": the other lines count";
  }
  // At the limit it is taken; in characters, not bytes.
  EXPECT_EQ(parseModTexts("TitleLine=" + std::string(255, 'x'))[Text::kTitleLine],
            std::string(255, 'x'));
  std::string cyrillic;
  // Each of these letters takes two bytes, so the text has 510 bytes but only 255 characters; a
  // limit counted in bytes would refuse it.
  for (int i = 0; i < 255; ++i) cyrillic += "\xD0\x96";
  EXPECT_EQ(parseModTexts("TitleLine=" + cyrillic)[Text::kTitleLine], cyrillic);
}

TEST(ModTextsTest, PlaceholdersAndTheirLimit) {
  ModTexts texts;
  // A value without a placeholder in the text is ignored.
  EXPECT_EQ(texts.format(Text::kGameHeading, {{"game", "D:\\GTA"}, {"unused", "x"}}),
            "GTA San Andreas folder D:\\GTA:");
  texts.set(Text::kGameHeading, "{game}{game} {unknown} {game");
  // Unknown names and a brace that is never closed stay as written.
  EXPECT_EQ(texts.format(Text::kGameHeading, {{"game", "G"}}), "GG {unknown} {game");
  // A translation that repeats a long path past what a window takes falls
  // back to the built-in wording, and that is cut if it is still too long.
  texts.set(Text::kGameHeading, std::string(100, 'x') + "{game}{game}");
  // Twice this path and the 100 characters make 40100, over the limit of 30000. The built-in
  // wording holds the path once and comes to 20024, so it is shown whole.
  const std::string path(20000, 'p');
  EXPECT_EQ(texts.format(Text::kGameHeading, {{"game", path}}),
            "GTA San Andreas folder " + path + ":");
  // Here even the built-in wording is too long, at 40024 characters. The text is plain ASCII, so
  // its size in bytes equals its characters.
  EXPECT_EQ(texts.format(Text::kGameHeading, {{"game", std::string(40000, 'p')}}).size(),
            kShownTextLimit);
}

}  // namespace
}  // namespace draskel::install
