#include "installer/core/payload_names.h"

#include <algorithm>

#include "installer/core/install_error.h"

namespace draskel::install {

namespace {

unsigned char lowerAscii(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

}  // namespace

bool matchesPayloadPattern(std::string_view name) {
  return endsWithIgnoringCase(name, ".dff") || endsWithIgnoringCase(name, ".txd");
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<std::string> selectPayloadNames(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) {
    if (!entry.isFolder && !entry.hidden && matchesPayloadPattern(entry.name))
      names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return lessIgnoringCase(a, b); });
  return names;
}

std::vector<std::string> listPayloadNames(const std::string& folder, FileSystem& fs) {
  std::vector<FolderEntry> entries;
  const Status status = fs.listFolder(folder, &entries);
  if (!status.ok()) {
    throw InstallError(InstallErrorCode::kPayloadFolderUnreadable,
                       "The payload folder cannot be read:\n" + folder + "\n" + status.reason());
  }
  return selectPayloadNames(entries);
}

}  // namespace draskel::install
