// Paths as the operating system understands them.
#ifndef DRASKEL_PLATFORM_PATH_H_
#define DRASKEL_PLATFORM_PATH_H_

#include <cstddef>
#include <string>

namespace draskel {

struct FullPath {
  std::string path;
  size_t fileNamePos = 0;  // where the file-name part begins; path.size() if none
};

// The absolute form of `path`; the file need not exist. On POSIX "." and
// ".." are resolved by text alone, without following links. False when the
// path cannot be resolved (an empty path, for one).
bool resolveFullPath(const std::string& path, FullPath* result);

// True when a file or a folder exists at `path`.
bool pathExists(const std::string& path);

bool isPathSeparator(char c);

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_PATH_H_
