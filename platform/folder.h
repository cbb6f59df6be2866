// What a folder holds.
#ifndef DRASKEL_PLATFORM_FOLDER_H_
#define DRASKEL_PLATFORM_FOLDER_H_

#include <string>
#include <vector>

namespace draskel {

struct FolderEntry {
  std::string name;  // on Windows in the ANSI code page, as ANSI paths expect
  bool isFolder = false;
  // Hidden by the system's rule: the hidden or system attribute on Windows,
  // a leading '.' elsewhere.
  bool hidden = false;
};

// The entries of `folder` without "." and "..", in no particular order.
// False, with the system's reason in `error`, when the folder cannot be read.
bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error);

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_FOLDER_H_
