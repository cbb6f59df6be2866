// Starting a program with a command line of its own, as the installer
// starts the console and the tests start the installer.
#ifndef DRASKEL_INSTALLER_WIN32_PROGRAM_START_H_
#define DRASKEL_INSTALLER_WIN32_PROGRAM_START_H_

#include <windows.h>

#include <string>

#include "platform/status.h"

namespace draskel::install {

struct ProgramStart {
  // Given as the program, not left to the search that would add ".exe":
  // the console's file name ends in ".plug".
  std::string program;
  std::string commandLine;
  std::string workingFolder;  // empty: the caller's
  int showCommand = -1;       // -1: the system's choice
  bool ownConsole = false;    // a console window of its own
};

// Starts the program without waiting for it; the caller closes the two
// handles in `process`. Fails with the system's reason when it cannot.
Status startProgram(const ProgramStart& start, PROCESS_INFORMATION* process);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_PROGRAM_START_H_
