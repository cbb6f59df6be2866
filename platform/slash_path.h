// Paths with '/' separators, resolved by text alone: shared by the POSIX
// and the in-memory file systems.
#ifndef DRASKEL_PLATFORM_SLASH_PATH_H_
#define DRASKEL_PLATFORM_SLASH_PATH_H_

#include <string>
#include <vector>

namespace draskel {

// `whole`, an absolute path, with "." and ".." resolved and repeated
// separators folded; without following links. A trailing separator is kept
// when `folderForm` says the path had one.
inline std::string resolveDots(const std::string& whole, bool folderForm) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < whole.size()) {
    size_t j = whole.find('/', i);
    if (j == std::string::npos) j = whole.size();
    std::string part = whole.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty() || folderForm) out += '/';
  return out;
}

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_SLASH_PATH_H_
