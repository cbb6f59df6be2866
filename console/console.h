// The console: one archive for the whole run, and the command table that
// every line is looked up in.
#ifndef DRASKEL_CONSOLE_CONSOLE_H_
#define DRASKEL_CONSOLE_CONSOLE_H_

#include <string>
#include <string_view>

#include "console/command_line.h"
#include "console/output.h"
#include "img/img_archive.h"

namespace draskel {

class Console;

struct Command {
  const char* name;  // lower case; matched after the line's name is lowered
  // Runs with the cursor right after the name; true ends interactive mode.
  bool (*run)(Console& console, Cursor& cursor);
  // The two lines of the help screen (usage after four blanks, summary after
  // six); null for commands the help screen does not list.
  const char* usage;
  const char* summary;
};

// The commands in help-screen order.
const Command* commandTable(size_t* count);

class Console {
 public:
  explicit Console(Output& out) : out_(out) {}

  // Runs one command line to its end. True only when the command was -exit.
  bool executeCommandLine(std::string_view line);

  Output& out() { return out_; }
  ImgArchive& archive() { return archive_; }

  // True when an archive is open; otherwise says so and gives false.
  bool requireOpenArchive();

 private:
  Output& out_;
  ImgArchive archive_;
};

// A string argument passed on as text (a path, a name, a message argument)
// ends at its first zero byte.
std::string asText(const std::string& argument);

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_CONSOLE_H_
