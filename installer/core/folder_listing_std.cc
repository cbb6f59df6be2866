#include <filesystem>
#include <system_error>

#include "installer/core/folder_listing.h"

namespace draskel::install {

bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  entries->clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    FolderEntry entry;
    entry.name = it->path().filename().string();
    std::error_code statusError;
    entry.isFolder = it->is_directory(statusError);
    entry.hidden = !entry.name.empty() && entry.name[0] == '.';
    entries->push_back(std::move(entry));
  }
  if (ec) {
    entries->clear();
    *error = ec.message();
    return false;
  }
  return true;
}

}  // namespace draskel::install
