/*
 * Checks the printed text of messages through an output that keeps it in memory. The cases cover
 * the prefixes and conversions, bytes outside ASCII, the cut of long lines and the order among
 * plain lines.
 */
#include "console/message.h"

#include <gtest/gtest.h>

namespace draskel {
namespace {

using namespace std::string_literals;

TEST(PrintMessageTest, PrefixesAndConversions) {
  StringOutput out;
  printMessage(out, MessageSeverity::kError, "Unable to read file %hs", {"a.dff"});
  printMessage(out, MessageSeverity::kWarning, "'%c' : unrecognized character escape sequence",
               {'g'});
  printMessage(out, MessageSeverity::kError, "Unable to open IMG archive named \"%hs\"", {"x.img"});
  // The s suffix keeps the zero byte and "cd" in the string, so the cut after "ab" is the work of
  // %hs.
  printMessage(out, MessageSeverity::kError, "100%% of %hs", {"ab\0cd"s});
  EXPECT_EQ(out.text(),
            "Error: Unable to read file a.dff\n"
            "Warning: 'g' : unrecognized character escape sequence\n"
            "Error: Unable to open IMG archive named \"x.img\"\n"
            "Error: 100% of ab\n");
}

TEST(PrintMessageTest, BytesPassUnchanged) {
  StringOutput out;
  printMessage(out, MessageSeverity::kError, "File %hs does not exist in archive",
               {"\xE9\x80\xFF.dff"});
  EXPECT_EQ(out.text(), "Error: File \xE9\x80\xFF.dff does not exist in archive\n");
}

TEST(PrintMessageTest, LongLinesAreCutTo4095Characters) {
  StringOutput out;
  // The argument only views the temporary string, which lives until the call has returned.
  printMessage(out, MessageSeverity::kError, "Unable to read file %hs", {std::string(5000, 'a')});
  // 4095 characters of message, prefix included, and the line feed, which the cut must not remove.
  ASSERT_EQ(out.text().size(), 4096u);
  EXPECT_EQ(out.text().substr(0, 26), "Error: Unable to read file");
  EXPECT_EQ(out.text().back(), '\n');
}

TEST(PrintMessageTest, OrderWithPlainLines) {
  StringOutput out;
  out.line("before");
  printMessage(out, MessageSeverity::kWarning, "w");
  out.line("after");
  EXPECT_EQ(out.text(), "before\nWarning: w\nafter\n");
}

}  // namespace
}  // namespace draskel
