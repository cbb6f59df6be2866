#include "installer/win32/install_platform.h"

#include <vector>

#include "installer/core/paths.h"
#include "installer/core/payload_names.h"
#include "installer/win32/window_text.h"
#include "platform/process.h"
#include "platform/windows_error.h"

namespace draskel::install {

Win32InstallPlatform::~Win32InstallPlatform() {
  if (script_ != INVALID_HANDLE_VALUE) CloseHandle(script_);
}

void Win32InstallPlatform::pointFileList(const std::string& folder) {
  std::vector<std::string> names = listPayloadNames(folder);
  SendMessageA(fileList_, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) {
    LRESULT index =
        SendMessageA(fileList_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (index < 0) {
      throw InstallError(InstallErrorCode::kTooManyPayloadFiles,
                         "The file list cannot hold the names of the payload folder:\n" + folder);
    }
  }
}

int Win32InstallPlatform::fileCount() {
  return static_cast<int>(SendMessageA(fileList_, LB_GETCOUNT, 0, 0));
}

std::string Win32InstallPlatform::fileName(int index) { return listBoxText(fileList_, index); }

void Win32InstallPlatform::createScript(const std::string& path) {
  script_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (script_ == INVALID_HANDLE_VALUE) {
    throw InstallError(
        InstallErrorCode::kScriptNotCreated,
        "The install script cannot be created:\n" + path + "\n" + systemErrorText(GetLastError()));
  }
  scriptPath_ = path;
}

// Unbuffered: what was written stays on disk if a later step fails.
void Win32InstallPlatform::writeScript(const std::string& bytes) {
  DWORD written = 0;
  if (!WriteFile(script_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    throw InstallError(InstallErrorCode::kScriptNotWritten,
                       "The install script cannot be written:\n" + scriptPath_ + "\n" +
                           systemErrorText(GetLastError()));
  }
}

void Win32InstallPlatform::closeScript() {
  HANDLE script = script_;
  script_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(script)) {
    throw InstallError(InstallErrorCode::kScriptNotWritten,
                       "The install script cannot be closed:\n" + scriptPath_ + "\n" +
                           systemErrorText(GetLastError()));
  }
}

void Win32InstallPlatform::startProgram(const std::string& program,
                                        const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  // The name ends in ".plug", so it is given as the program, not left to the
  // search that would add ".exe". The console gets a window of its own.
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                      nullptr, nullptr, &startup, &process)) {
    throw InstallError(InstallErrorCode::kConsoleNotStarted,
                       "The archive console cannot be started:\n" + program + "\n" +
                           systemErrorText(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void Win32InstallPlatform::showMessage(const std::string& text, const std::string& caption) {
  MessageBoxA(owner_, text.c_str(), caption.c_str(), MB_OK);
}

void Win32InstallPlatform::reportError(const InstallError& error) {
  MessageBoxA(owner_, errorReportText(error).c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

void Win32InstallPlatform::endProgram(int status) { ExitProcess(static_cast<UINT>(status)); }

std::string programFolder() { return parentFolder(programPath()); }

}  // namespace draskel::install
