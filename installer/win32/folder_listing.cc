// Folder listing with the ANSI file API: the names come in the system's
// ANSI code page, as the console's ANSI paths expect them.
#include <windows.h>

#include "installer/core/folder_listing.h"
#include "installer/win32/system_error.h"

namespace draskel::install {

bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  entries->clear();
  std::string pattern = folder;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // An empty drive root has not even "." in it.
    if (code == ERROR_FILE_NOT_FOUND) {
      DWORD attributes = GetFileAttributesA(folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    }
    *error = systemErrorText(code);
    return false;
  }
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.hidden = (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries->push_back(std::move(entry));
  } while (FindNextFileA(search, &found));
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    entries->clear();
    *error = systemErrorText(code);
    return false;
  }
  return true;
}

}  // namespace draskel::install
