#include "console/console.h"

#include <string>

#include "console/commands.h"
#include "console/message.h"

namespace draskel {

namespace {

const Command kCommands[] = {
    {"exit", runExit, "-exit", "Quits Draskel, process is terminated."},
    {"save", runSave, nullptr, nullptr},
    {"help", runHelp, nullptr, nullptr},
    {"quarnby", runQuarnby, nullptr, nullptr},
};

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

const Command* commandTable(size_t* count) {
  *count = sizeof kCommands / sizeof kCommands[0];
  return kCommands;
}

bool Console::executeCommandLine(std::string_view line) {
  Cursor cursor(line);
  cursor.skipBlanks();
  if (cursor.atEnd()) return false;
  if (cursor.peek() != '-') {
    std::string text = "'-' expected, but '";
    text += cursor.peek();
    text += "' found.";
    out_.line(text);
    return false;
  }
  cursor.advance();
  std::string name;
  while (!cursor.atEnd() && isNameCharacter(cursor.peek())) {
    char c = cursor.peek();
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    cursor.advance();
  }
  if (name.empty()) {
    out_.line("Command name not found.");
    return false;
  }
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(*this, cursor);
  }
  printMessage(out_, MessageSeverity::Error, "Unknown command: -%hs", {name});
  return false;
}

}  // namespace draskel
