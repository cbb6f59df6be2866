/*
 * Starts a process through the wide CreateProcessW from a request held in ANSI strings, and
 * reports a refusal as a Status built by lastError.
 */
#include "installer/win32/program_start.h"

#include <vector>

#include "installer/win32/last_error.h"
#include "installer/win32/window_text.h"

namespace draskel::install {

Status startProgram(const ProgramStart& start, PROCESS_INFORMATION* process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // The system reads wShowWindow only when the flag is set, so -1 leaves both untouched, while 0
  // is SW_HIDE and does count as a request.
  if (start.showCommand >= 0) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(start.showCommand);
  }
  // The system may write into the command line.
  std::wstring line = wideFromAnsi(start.commandLine);
  const std::wstring program = wideFromAnsi(start.program);
  const std::wstring folder = wideFromAnsi(start.workingFolder);
  *process = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      start.ownConsole ? CREATE_NEW_CONSOLE : 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, process))
    return lastError(start.program);
  return Status::success();
}

}  // namespace draskel::install
