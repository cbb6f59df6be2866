// The failure that GetLastError describes, as the installer tells its
// kinds apart.
#ifndef DRASKEL_INSTALLER_WIN32_LAST_ERROR_H_
#define DRASKEL_INSTALLER_WIN32_LAST_ERROR_H_

#include <windows.h>

#include <string>

#include "platform/status.h"
#include "platform/windows_error.h"

namespace draskel::install {

// Turns the calling thread's last Win32 error into a Status that holds a kind to branch on, the
// caller's path and the system's own wording. Call it straight after the call that failed, since a
// further API call may overwrite the code.
inline Status lastError(const std::string& path) {
  const DWORD code = GetLastError();
  // A code without a case below keeps this kind.
  Status::Code kind = Status::Code::kIoError;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: kind = Status::Code::kNotFound; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: kind = Status::Code::kPermissionDenied; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: kind = Status::Code::kInUse; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: kind = Status::Code::kNoSpace; break;
  }
  return Status(kind, path, systemErrorText(code));
}

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_LAST_ERROR_H_
