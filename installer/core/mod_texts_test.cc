#include "installer/core/mod_texts.h"

#include <gtest/gtest.h>

namespace draskel::install {
namespace {

TEST(ModTextsTest, WithoutAFileTheTextsAreTheBuiltInOnes) {
  ModTexts texts = parseModTexts("");
  EXPECT_EQ(texts.windowCaption, "MORVATH MOD V1 Install");
  EXPECT_EQ(texts.authorLine, "A modification made by Morvath");
  EXPECT_EQ(texts.titleLine, "Morvath MOD For GTA San Andreas");
  EXPECT_EQ(texts.messageCaption, "MorvathInstall");
}

TEST(ModTextsTest, KeysGiveTheirTexts) {
  ModTexts texts = parseModTexts(
      "\xEF\xBB\xBF; the installer of Hot Rods\r\n"
      "[Install]\r\n"
      "windowcaption = Hot Rods \xC3\xA9 Install  \r\n"
      "# the credit lines\n"
      "AuthorLine=Made by example.org = us\n"
      "TitleLine=\n"
      "Colour=red\n"
      "no key here\n"
      "MessageCaption=Hot Rods");
  EXPECT_EQ(texts.windowCaption, "Hot Rods \xC3\xA9 Install");
  EXPECT_EQ(texts.authorLine, "Made by example.org = us") << "the first '=' ends the key";
  EXPECT_EQ(texts.titleLine, "") << "given empty, it stays empty";
  EXPECT_EQ(texts.messageCaption, "Hot Rods") << "the last line needs no line end";
}

TEST(ModTextsTest, TheLastOfTwoLinesWins) {
  EXPECT_EQ(parseModTexts("TitleLine=a\nTitleLine=b\n").titleLine, "b");
  EXPECT_EQ(parseModTexts("  ;TitleLine=a\n").titleLine, "Morvath MOD For GTA San Andreas");
}

}  // namespace
}  // namespace draskel::install
