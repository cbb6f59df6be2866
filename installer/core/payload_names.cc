#include "installer/core/payload_names.h"

#include <algorithm>

namespace draskel::install {

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool matchesPayloadPattern(std::string_view name) {
  return endsWithIgnoringCase(name, ".dff") || endsWithIgnoringCase(name, ".txd");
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

Status listPayloadNames(const std::string& folder, std::vector<std::string>* names,
                        FileSystem& fs) {
  std::vector<FolderEntry> entries;
  Status status = fs.listFolder(folder, &entries);
  if (status.ok()) *names = selectPayloadNames(entries);
  return status;
}

}  // namespace draskel::install
