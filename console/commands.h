// What the console's commands share. The commands themselves are known
// only to the command table.
#ifndef DRASKEL_CONSOLE_COMMANDS_H_
#define DRASKEL_CONSOLE_COMMANDS_H_

#include <memory>
#include <string>

#include "console/command_line.h"
#include "console/console.h"
#include "img/img_archive.h"

namespace draskel {

class Console;

void printHelp(Output& out);

// Edits need a directory that can be written back; says so when the open
// archive has none and gives false.
bool requireWritableArchive(Console& console);

// -import of one file: reads it, replaces the entry of its name or adds
// one, and prints the command's lines. False after an error line. With
// `onlyRegular`, something that turns out to be no regular file once it is
// opened (a pipe, a device) is skipped with a warning instead.
bool importFile(Console& console, const std::string& path, bool onlyRegular = false);

// Writes the entry's data to a new file at `path`, replacing any file there
// but never one of the archive's own files. On failure prints the error
// line and leaves no file behind. `buffer` is reused from call to call.
// `pathIsFree` says that the caller knows that no file is at `path`, so
// that it cannot name the archive.
bool exportEntry(Console& console, const ImgEntry& entry, const std::string& path,
                 DataBuffer& buffer, bool pathIsFree = false);

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_COMMANDS_H_
