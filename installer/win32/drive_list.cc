#include "installer/win32/drive_list.h"

#include <cctype>
#include <vector>

#include "installer/core/paths.h"

namespace draskel::install {

namespace {

std::string driveEntry(const char* root) {
  std::string entry;
  entry += static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
  entry += ':';
  // Drives without media fail here at once: critical-error boxes are off.
  char label[MAX_PATH + 1] = "";
  if (GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
      label[0]) {
    entry += " [";
    entry += label;
    entry += ']';
  }
  return entry;
}

}  // namespace

void fillDriveList(HWND combo, const std::string& currentFolder) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  std::vector<char> roots(4 * 26 + 2);
  DWORD n = GetLogicalDriveStringsA(static_cast<DWORD>(roots.size()), roots.data());
  if (n == 0 || n > roots.size()) return;
  std::string currentDrive = driveOfEntry(currentFolder);
  for (const char* root = roots.data(); *root; root += std::char_traits<char>::length(root) + 1) {
    std::string entry = driveEntry(root);
    LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (index >= 0 && !currentDrive.empty() &&
        std::tolower(static_cast<unsigned char>(currentDrive[0])) == entry[0])
      SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

}  // namespace draskel::install
