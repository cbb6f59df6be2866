// The console's commands. Each reads its own arguments from the cursor.
#ifndef DRASKEL_CONSOLE_COMMANDS_H_
#define DRASKEL_CONSOLE_COMMANDS_H_

#include "console/command_line.h"

namespace draskel {

class Console;

// Archive commands.
bool runSave(Console& console, Cursor& cursor);
bool runExit(Console& console, Cursor& cursor);

// Maintenance commands and help.
bool runHelp(Console& console, Cursor& cursor);
bool runQuarnby(Console& console, Cursor& cursor);

void printHelp(Output& out);

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_COMMANDS_H_
