// Windows only: paths for the system's wide calls, which take any
// character and any length.
#ifndef DRASKEL_PLATFORM_WINDOWS_PATH_H_
#define DRASKEL_PLATFORM_WINDOWS_PATH_H_

#include <string>

namespace draskel {

// Paths of this many characters and more are given in the "\\?\" form:
// without it the system refuses them (260 for files, 248 for folders).
inline constexpr size_t kLongPathLength = 248;

// `path`, in the ANSI code page (UTF-8 in programs whose manifest asks for
// it), as UTF-16. A long path is made absolute, and where that is long too
// it is given the "\\?\" form ("\\?\UNC\server\share\..." for a network
// path), which the system takes whole; shorter ones stay as they are.
std::wstring windowsPath(const std::string& path);

// UTF-16 text from the system in the ANSI code page.
std::string narrowText(const std::wstring& text);

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_WINDOWS_PATH_H_
