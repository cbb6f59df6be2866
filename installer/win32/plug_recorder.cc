// Stands in for the console as Install.plug in the installer's tests: it
// writes beside itself how it was started, then ends. While a file
// "plug-hold.txt" lies beside it, it waits for that file to go; a file
// "plug-status.txt" gives its exit status.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "installer/core/paths.h"
#include "platform/process.h"

int main() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  std::string folder = draskel::install::parentFolder(draskel::programPath()) + "\\";

  std::string record = std::string("command line: ") + GetCommandLineA() + "\n" +
                       "flags: " + std::to_string(startup.dwFlags) + "\n" +
                       "show: " + std::to_string(startup.wShowWindow) + "\n";
  // Written whole, then renamed, so a reader never sees half of it.
  std::string partial = folder + "plug-record.partial", done = folder + "plug-record.txt";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!MoveFileExA(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;

  while (GetFileAttributesA((folder + "plug-hold.txt").c_str()) != INVALID_FILE_ATTRIBUTES)
    Sleep(10);
  char status[16] = "";
  file = CreateFileA((folder + "plug-status.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  ReadFile(file, status, sizeof status - 1, &got, nullptr);
  CloseHandle(file);
  return std::atoi(status);
}
