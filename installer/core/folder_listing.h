// What a folder holds, as the installer's lists need it. Implemented once
// with std::filesystem and once, for Windows, with the ANSI file API, whose
// names are the bytes that the console's ANSI paths expect.
#ifndef DRASKEL_INSTALLER_CORE_FOLDER_LISTING_H_
#define DRASKEL_INSTALLER_CORE_FOLDER_LISTING_H_

#include <string>
#include <vector>

namespace draskel::install {

struct FolderEntry {
  std::string name;
  bool isFolder = false;
  // Hidden by the system's rule: the hidden or system attribute on Windows,
  // a leading '.' elsewhere.
  bool hidden = false;
};

// The entries of `folder` without "." and "..", in no particular order.
// False, with the system's reason in `error`, when the folder cannot be read.
bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_FOLDER_LISTING_H_
