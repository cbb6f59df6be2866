// The drive list: one entry "x: [label]" per drive, in a drop-down
// list box.
#ifndef DRASKEL_INSTALLER_WIN32_DRIVE_LIST_H_
#define DRASKEL_INSTALLER_WIN32_DRIVE_LIST_H_

#include <windows.h>

#include <string>

namespace draskel::install {

// Fills the list and selects the drive of `currentFolder`, when it has one.
void fillDriveList(HWND combo, const std::string& currentFolder);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_DRIVE_LIST_H_
