#include "installer/win32/drive_list.h"

#include <cctype>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "installer/core/paths.h"

namespace draskel::install {

namespace {

std::wstring driveEntry(const wchar_t* root) {
  std::wstring entry;
  entry += static_cast<wchar_t>(std::towlower(root[0]));
  entry += L':';
  // Drives without media fail here at once: critical-error boxes are off.
  wchar_t label[MAX_PATH + 1] = L"";
  if (GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) &&
      label[0]) {
    entry += L" [";
    entry += label;
    entry += L']';
  }
  return entry;
}

}  // namespace

void fillDriveList(HWND combo, const std::string& currentFolder) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<wchar_t> roots(4 * 26 + 2);
  DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
  if (n == 0 || n > roots.size()) return;
  std::string currentDrive = driveOfEntry(currentFolder);
  for (const wchar_t* root = roots.data(); *root; root += std::wcslen(root) + 1) {
    std::wstring entry = driveEntry(root);
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (index >= 0 && !currentDrive.empty() &&
        static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(currentDrive[0]))) == entry[0])
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

}  // namespace draskel::install
