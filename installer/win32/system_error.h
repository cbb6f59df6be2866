// The system's text for a Win32 error code.
#ifndef DRASKEL_INSTALLER_WIN32_SYSTEM_ERROR_H_
#define DRASKEL_INSTALLER_WIN32_SYSTEM_ERROR_H_

#include <windows.h>

#include <string>

namespace draskel::install {

// Looks up the system's message for an error code and trims the line break and spaces at its end,
// so that it fits inside a longer line.
inline std::string systemErrorText(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (n && text) {
    result.assign(text, n);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
      result.pop_back();
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which LocalFree must release.
  if (text) LocalFree(text);
  // Code 12345, if it has no message, gives "System error 12345."
  if (result.empty()) result = "System error " + std::to_string(code) + ".";
  return result;
}

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_SYSTEM_ERROR_H_
