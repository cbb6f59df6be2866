// The console's commands. Each reads its own arguments from the cursor.
#ifndef DRASKEL_CONSOLE_COMMANDS_H_
#define DRASKEL_CONSOLE_COMMANDS_H_

#include "console/command_line.h"

namespace draskel {

class Console;

// Archive commands.
bool runOpen(Console& console, Cursor& cursor);
bool runCreate(Console& console, Cursor& cursor);
bool runOpenOrCreate(Console& console, Cursor& cursor);
bool runClose(Console& console, Cursor& cursor);
bool runSave(Console& console, Cursor& cursor);
bool runExit(Console& console, Cursor& cursor);

// Entry commands.
bool runAdd(Console& console, Cursor& cursor);
bool runImport(Console& console, Cursor& cursor);
bool runExport(Console& console, Cursor& cursor);
bool runRename(Console& console, Cursor& cursor);
bool runDelete(Console& console, Cursor& cursor);

// Maintenance commands and help.
bool runRebuild(Console& console, Cursor& cursor);
bool runRebuildIfMoreUselessSpaceThan(Console& console, Cursor& cursor);
bool runHelp(Console& console, Cursor& cursor);
bool runQuarnby(Console& console, Cursor& cursor);

void printHelp(Output& out);

// Edits need a directory that can be written back; says so when the open
// archive has none and gives false.
bool requireWritableArchive(Console& console);

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_COMMANDS_H_
