#include "installer/win32/program_start.h"

#include <vector>

namespace draskel::install {

bool startProgram(const ProgramStart& start, PROCESS_INFORMATION* process) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (start.showCommand >= 0) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(start.showCommand);
  }
  // The system may write into the command line.
  std::vector<char> line(start.commandLine.begin(), start.commandLine.end());
  line.push_back('\0');
  *process = {};
  return CreateProcessA(start.program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        start.ownConsole ? CREATE_NEW_CONSOLE : 0, nullptr,
                        start.workingFolder.empty() ? nullptr : start.workingFolder.c_str(),
                        &startup, process) != 0;
}

}  // namespace draskel::install
