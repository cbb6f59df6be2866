// The four edits of the entry table. Each writes its data first, then the
// whole directory; a failure leaves the table describing the files.
#include <algorithm>
#include <limits>
#include <vector>

#include "img/img_archive.h"

namespace draskel {

namespace {

constexpr uint64_t kMaxSectorPosition = uint64_t{std::numeric_limits<uint32_t>::max()} * SECTOR;

}  // namespace

bool ImgArchive::writeEntryData(uint64_t position, const void* data, uint32_t length) {
  static const char kZeros[SECTOR] = {};
  uint64_t oldLength = 0;
  if (!dataFile_->size(&oldLength)) return false;
  const uint32_t fill = static_cast<uint32_t>(roundUpToSector(length) - length);
  bool ok = dataFile_->writeAt(position, data, length);
  if (ok && fill != 0) ok = dataFile_->writeAt(position + length, kZeros, fill);
  if (!ok) {
    // Best effort: do not leave a grown file behind a failed write.
    uint64_t newLength = 0;
    if (dataFile_->size(&newLength) && newLength > oldLength) dataFile_->setLength(oldLength);
  }
  return ok;
}

bool ImgArchive::commitEdit(const std::function<void()>& undo, const std::vector<Span>& keep) {
  reserved_ = keep;
  const bool written = writeDirectoryTo(dataFile_.get(), dirFile_.get(), true);
  reserved_.clear();
  if (written) return true;
  undo();
  // The directory on disk may be half new; the old one is the best guess
  // at something that matches the table again.
  writeDirectoryTo(dataFile_.get(), dirFile_.get(), true);
  return false;
}

bool ImgArchive::addEntry(const void* data, uint32_t length, std::string_view name) {
  if (!isWritable() || length > kMaxEntryBytes) return false;
  std::string stored = storedName(name);
  const uint32_t nameBytes = static_cast<uint32_t>(stored.size() + 1);
  if (version_ == 3 && uint64_t{16} * (entries_.size() + 1) + namesLength_ + nameBytes >
                           std::numeric_limits<uint32_t>::max())
    return false;
  if (entries_.size() >= std::numeric_limits<uint32_t>::max()) return false;

  const uint64_t position = findFreeSpace(-1, length);
  if (position > kMaxSectorPosition) return false;
  if (!writeEntryData(position, data, length)) return false;

  ImgEntry& entry = entries_.emplace_back();
  entry.offset = static_cast<uint32_t>(position / SECTOR);
  if (version_ == 3) {
    entry.byteSize = length;
    namesLength_ += nameBytes;
  } else {
    entry.sizeSectors = static_cast<uint16_t>(roundUpToSector(length) / SECTOR);
  }
  entry.name = std::move(stored);
  entry.hash = nameHash(entry.name);
  return commitEdit([this, nameBytes] {
    entries_.pop_back();
    if (version_ == 3) namesLength_ -= nameBytes;
  });
}

bool ImgArchive::replaceEntryData(uint32_t index, const void* data, uint32_t length) {
  if (!isWritable() || index >= entries_.size() || length > kMaxEntryBytes) return false;
  const uint64_t position = findFreeSpace(static_cast<int32_t>(index), length);
  if (position > kMaxSectorPosition) return false;

  // The new data may go over the entry's own old sectors. Keep the bytes it
  // covers, so that a failed edit can put the old data back under the old
  // record instead of leaving that record on a mix of old and new bytes.
  const uint64_t oldStart = uint64_t{entries_[index].offset} * SECTOR;
  const uint64_t coverStart = std::max(position, oldStart);
  const uint64_t coverEnd =
      std::min(position + roundUpToSector(length), oldStart + allocatedLength(entries_[index]));
  std::vector<char> covered;
  uint64_t oldLength = 0;
  if (coverStart < coverEnd) {
    covered.resize(static_cast<size_t>(coverEnd - coverStart));
    size_t done = 0;
    if (!dataFile_->size(&oldLength) ||
        !dataFile_->readAt(coverStart, covered.data(), covered.size(), &done))
      return false;
    std::fill(covered.begin() + done, covered.end(), '\0');  // beyond the end: zeros, as read
  }
  auto restoreCovered = [&] {
    if (!covered.empty()) dataFile_->writeAt(coverStart, covered.data(), covered.size());
  };
  if (!writeEntryData(position, data, length)) {
    restoreCovered();
    uint64_t now = 0;
    if (!covered.empty() && dataFile_->size(&now) && now > oldLength)
      dataFile_->setLength(oldLength);
    return false;
  }

  ImgEntry& entry = entries_[index];
  const ImgEntry old = entry;
  const Span oldSpan{old.offset, allocatedLength(old) / SECTOR};
  entry.offset = static_cast<uint32_t>(position / SECTOR);
  const uint16_t sectors = static_cast<uint16_t>(roundUpToSector(length) / SECTOR);
  if (version_ == 3)
    entry.byteSize = length;
  else if (entry.altSizeSectors != 0)
    entry.altSizeSectors = sectors;
  else
    entry.sizeSectors = sectors;
  return commitEdit(
      [this, index, &old, &restoreCovered] {
        entries_[index] = old;
        restoreCovered();
      },
      {oldSpan});
}

bool ImgArchive::renameEntry(uint32_t index, std::string_view name) {
  if (!isWritable() || index >= entries_.size()) return false;
  ImgEntry& entry = entries_[index];
  std::string stored = storedName(name);
  const uint32_t oldNamesLength = namesLength_;
  if (version_ == 3) {
    const uint64_t names = uint64_t{namesLength_} - entry.name.size() + stored.size();
    if (uint64_t{16} * entries_.size() + names > std::numeric_limits<uint32_t>::max()) return false;
    namesLength_ = static_cast<uint32_t>(names);
  }
  std::string oldName = std::move(entry.name);
  const uint32_t oldHash = entry.hash;
  entry.name = std::move(stored);
  entry.hash = nameHash(entry.name);
  return commitEdit([&] {
    entries_[index].name = std::move(oldName);
    entries_[index].hash = oldHash;
    namesLength_ = oldNamesLength;
  });
}

bool ImgArchive::removeEntry(int32_t index) {
  if (!isWritable() || index < -1 || (index >= 0 && static_cast<size_t>(index) >= entries_.size()))
    return false;
  if (index == -1) return true;
  const auto at = entries_.begin() + index;
  ImgEntry removed = std::move(*at);
  const Span removedSpan{removed.offset, allocatedLength(removed) / SECTOR};
  entries_.erase(at);
  if (version_ == 3) namesLength_ -= static_cast<uint32_t>(removed.name.size() + 1);
  return commitEdit(
      [&] {
        if (version_ == 3) namesLength_ += static_cast<uint32_t>(removed.name.size() + 1);
        entries_.insert(entries_.begin() + index, std::move(removed));
      },
      {removedSpan});
}

}  // namespace draskel
