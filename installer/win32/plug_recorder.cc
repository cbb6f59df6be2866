// Stands in for the console as Install.plug in the installer's tests: it
// writes beside itself how it was started, keeps the log of its script as
// the console does (each line after ">> ", "Archive closed" after a
// -close) without changing anything, then ends. While a file
// "plug-hold.txt" lies beside it, it waits for that file to go; a file
// "plug-lines.txt" gives how many lines it gets to before it stops, as a
// console whose window is closed; "plug-status.txt" gives its exit status.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "installer/core/paths.h"
#include "platform/process.h"

namespace {

std::string readText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

bool writeText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

// The argument after `option`, empty when there is none.
std::string argumentAfter(int argc, char** argv, const char* option) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == option) return argv[i + 1];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  std::string folder = draskel::install::parentFolder(draskel::programPath()) + "\\";

  std::string record = std::string("command line: ") + GetCommandLineA() + "\n" +
                       "flags: " + std::to_string(startup.dwFlags) + "\n" +
                       "show: " + std::to_string(startup.wShowWindow) + "\n";
  // Written whole, then renamed, so a reader never sees half of it.
  std::string partial = folder + "plug-record.partial", done = folder + "plug-record.txt";
  if (!writeText(partial, record) ||
      !MoveFileExA(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING))
    return 1;

  while (GetFileAttributesA((folder + "plug-hold.txt").c_str()) != INVALID_FILE_ATTRIBUTES)
    Sleep(10);
  const std::string lines = readText(folder + "plug-lines.txt");
  long left = lines.empty() ? -1 : std::atol(lines.c_str());
  std::string script = readText(argumentAfter(argc, argv, "-script")), log;
  for (size_t at = 0; at < script.size() && left != 0; --left) {
    size_t end = script.find("\r\n", at);
    const std::string line = script.substr(at, end - at);
    at = end == std::string::npos ? script.size() : end + 2;
    log += ">> " + line + "\r\n";
    if (line == "-close") log += "Archive closed\r\n";
  }
  const std::string logPath = argumentAfter(argc, argv, "-log");
  if (!logPath.empty()) writeText(logPath, log);
  return std::atoi(readText(folder + "plug-status.txt").c_str());
}
