// The texts of windows and of list entries, of this process or another.
// They are asked of the window itself in the wide form: the system keeps
// no copy of another process's control texts for every kind of control,
// and Wine does not convert the narrow form across processes. They come
// back in the ANSI code page, as the narrow API gives them.
#ifndef DRASKEL_INSTALLER_WIN32_WINDOW_TEXT_H_
#define DRASKEL_INSTALLER_WIN32_WINDOW_TEXT_H_

#include <windows.h>

#include <string>
#include <vector>

namespace draskel::install {

std::string windowText(HWND window);

// Entry `index` of a list box or of a combo box's list; empty when there is
// no such entry.
std::string listBoxText(HWND list, int index);
std::string comboBoxText(HWND combo, int index);

// Every entry, in order.
std::vector<std::string> listBoxTexts(HWND list);
std::vector<std::string> comboBoxTexts(HWND combo);

// UTF-16 text in the ANSI code page.
std::string narrowText(const std::wstring& text);

// Text in the program's code page, and UTF-8, as UTF-16 for the wide
// calls.
std::wstring wideFromAnsi(const std::string& text);
std::wstring wideFromUtf8(const std::string& text);

// UTF-8 text in the ANSI code page: the same bytes where UTF-8 is that
// code page, as the installer's manifest asks; the nearest letters on a
// system that does not know the setting.
std::string ansiFromUtf8(const std::string& text);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_WINDOW_TEXT_H_
