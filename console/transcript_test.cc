// Runs the built console as a user would, in script mode and with piped
// standard input, and compares every byte of what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/transcript.h"

namespace draskel {
namespace {

using testing::ConsoleRun;
using testing::kBanner;
using testing::runConsole;
using testing::TempDir;
using testing::writeFileBytes;

const std::string kInteractive = "Interactive Mode. For help, type in -help. Exit with -exit\n";

TEST(TranscriptTest, StartUpModes) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;  // a script that cannot run is a failure
  } cases[] = {
      {{"-Script", "x.dat"}, kBanner, 0},
      {{"whatever"}, kBanner, 0},
      {{"-script"}, kBanner + "\nNo argument (path) for -script found", 1},
      {{"-script", "missing.dat", "more"},
       kBanner + "\n\nError: Unable to open script file missing.dat",
       1},
      {{"-script", "."}, kBanner + "\n\nError: Unable to open script file .", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ConsoleRun run = runConsole(dir, c.args, "-help\n");
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.output, c.output) << c.args[0];
  }
}

TEST(TranscriptTest, HelpAndVersionArguments) {
  TempDir dir;
  // The screen that -help prints in interactive mode.
  const std::string prompt = kBanner + kInteractive + ">> ";
  ConsoleRun interactive = runConsole(dir, {}, "-help\n-exit\n");
  ASSERT_GT(interactive.output.size(), prompt.size() + 3);
  ASSERT_EQ(interactive.output.substr(interactive.output.size() - 3), ">> ");
  const std::string help =
      interactive.output.substr(prompt.size(), interactive.output.size() - prompt.size() - 3);
  ASSERT_EQ(help.substr(0, 36), "  Commands (Script and Interactive)\n");

  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"--help"}, kBanner + help},
      {{"-h"}, kBanner + help},
      {{"/?"}, kBanner + help},
      {{"--help", "-script", "s.dat"}, kBanner + help},
      {{"--version"}, kBanner},
      {{"--version", "-script", "s.dat"}, kBanner},
      // Compared exactly, as -script is.
      {{"-H"}, kBanner},
      {{"--HELP"}, kBanner},
      {{"-help"}, kBanner},
      {{"-script", "--help"}, kBanner + "\n\nError: Unable to open script file --help"},
  };
  writeFileBytes(dir.file("s.dat"), "-save\n");
  for (const Case& c : cases) {
    ConsoleRun run = runConsole(dir, c.args, "-save\n");
    EXPECT_EQ(run.output, c.output) << c.args[0];
    EXPECT_EQ(run.status, c.args[0] == "-script" ? 1 : 0) << c.args[0];
  }
}

TEST(TranscriptTest, InteractiveModeRunsUntilExit) {
  TempDir dir;
  ConsoleRun run = runConsole(dir, {}, "-save\r\n\n-bogus\n  -EXIT now\n-save\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            kBanner + kInteractive +
                ">> Warning: -save command isn't currently implemented to Draskel, it may be "
                "implemented later\n"
                ">> >> Error: Unknown command: -bogus\n"
                ">> ");
}

TEST(TranscriptTest, EndOfInputEndsInteractiveMode) {
  TempDir dir;
  ConsoleRun empty = runConsole(dir, {}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.output, kBanner + kInteractive + ">> ");

  // A last line without a line feed still runs.
  ConsoleRun partial = runConsole(dir, {}, "-x");
  EXPECT_EQ(partial.output, kBanner + kInteractive + ">> Error: Unknown command: -x\n>> ");
}

TEST(TranscriptTest, ScriptModeRunsEveryLine) {
  TempDir dir;
  std::string longName(400, 'q');
  writeFileBytes(dir.file("s.dat"),
                 "-exit\r\n"  // no effect in a script
                 "\n"         // a line of only its line feed is a complaint
                 "-" +
                     longName +
                     "\n"       // read whole, never in pieces
                     "\t\r\n"   // the line feed is no blank
                     "x\r\r\n"  // only the CR right before the LF goes
                     "-save");  // the last line needs no line feed
  ConsoleRun run = runConsole(dir, {"-script", "s.dat"}, "");
  EXPECT_EQ(run.status, 1);  // the unknown command was an error
  EXPECT_EQ(run.output, kBanner +
                            "'-' expected, but '\n' found.\n"
                            "Error: Unknown command: -" +
                            longName +
                            "\n"
                            "'-' expected, but '\n' found.\n"
                            "'-' expected, but 'x' found.\n"
                            "Warning: -save command isn't currently implemented to Draskel, it "
                            "may be implemented later\n");
}

// Script mode ends with 1 once any command printed an error line; warnings
// and complaints about the syntax of a line are no errors.
TEST(TranscriptTest, ScriptStatusTellsWhetherEveryCommandSucceeded) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {
      {"", 0},
      {"-save\nx\n-\n-help\n", 0},
      {"-open \"missing.img\"\n", 1},
      {"-create \"a.img\" \"2\"\n-export \"none\" \"out\"\n-close\n", 1},
      {"-open \"missing.img\"\n-create \"a.img\" \"2\"\n-close\n", 1},
      {"-create \"a.img\" \"2\"\n-close\n", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("s.dat"), c.script);
    EXPECT_EQ(runConsole(dir, {"-script", "s.dat"}, "").status, c.status) << c.script;
  }
  // Interactive mode keeps 0 whatever happened.
  TempDir dir;
  EXPECT_EQ(runConsole(dir, {}, "-open \"missing.img\"\n").status, 0);
}

TEST(TranscriptTest, EmptyScriptPrintsTheBannerOnly) {
  TempDir dir;
  writeFileBytes(dir.file("empty.dat"), "");
  EXPECT_EQ(runConsole(dir, {"-script", "empty.dat"}, "").output, kBanner);
}

TEST(TranscriptTest, ScriptLineEndsAtZeroByte) {
  TempDir dir;
  writeFileBytes(dir.file("zero.dat"), std::string("-sa\0ve\n-save\0junk\n", 18));
  EXPECT_EQ(runConsole(dir, {"-script", "zero.dat"}, "").output,
            kBanner +
                "Error: Unknown command: -sa\n"
                "Warning: -save command isn't currently implemented to Draskel, it may be "
                "implemented later\n");
}

}  // namespace
}  // namespace draskel
