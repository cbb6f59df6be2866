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

Status ImgArchive::writeEntryData(uint64_t position, const void* data, uint32_t length) {
  static const char kZeros[SECTOR] = {};
  uint64_t oldLength = 0;
  Status status = dataFile_->size(&oldLength);
  if (!status.ok()) return status;
  const uint32_t fill = static_cast<uint32_t>(roundUpToSector(length) - length);
  status = dataFile_->write(position, data, length);
  if (status.ok() && fill != 0) status = dataFile_->write(position + length, kZeros, fill);
  if (!status.ok()) {
    // Best effort: do not leave a grown file behind a failed write.
    uint64_t newLength = 0;
    if (dataFile_->size(&newLength).ok() && newLength > oldLength) dataFile_->setLength(oldLength);
  }
  return status;
}

Status ImgArchive::commitEdit(const std::function<void()>& undo, const std::vector<Span>& keep) {
  reserved_ = keep;
  Status status = writeDirectoryTo(*dataFile_, dirFile_.get(), SizeStep::kApply);
  reserved_.clear();
  if (status.ok()) return status;
  undo();
  // The directory on disk may be half new; the old one is the best guess
  // at something that matches the table again.
  writeDirectoryTo(*dataFile_, dirFile_.get(), SizeStep::kApply);
  return status;
}

namespace {

Status notWritable(const std::string& path) {
  return Status::NotSupported(path, "an archive of this version cannot be changed");
}

}  // namespace

Status ImgArchive::addEntry(const void* data, uint32_t length, std::string_view name) {
  if (!isWritable()) return notWritable(fullPath_);
  if (length > kMaxEntryBytes) return Status::InvalidArgument("the data is too long for an entry");
  std::string stored = storedName(name);
  const uint32_t nameBytes = static_cast<uint32_t>(stored.size() + 1);
  if (!codec_->fits(uint64_t{entries_.size()} + 1, uint64_t{namesLength_} + nameBytes))
    return Status::InvalidArgument("the directory cannot hold another entry");

  const uint64_t position = findFreeSpace(-1, length);
  if (position > kMaxSectorPosition)
    return Status(Status::Code::kNoSpace, fullPath_, "no sector number for the data");
  Status status = writeEntryData(position, data, length);
  if (!status.ok()) return status;

  ImgEntry& entry = entries_.emplace_back();
  entry.offset = static_cast<uint32_t>(position / SECTOR);
  setDataLength(sizeUnit(), entry, length);
  entry.name = std::move(stored);
  entry.hash = nameHash(entry.name);
  namesLength_ += nameBytes;
  return commitEdit([this, nameBytes] {
    entries_.pop_back();
    namesLength_ -= nameBytes;
  });
}

Status ImgArchive::replaceEntryData(uint32_t index, const void* data, uint32_t length) {
  if (!isWritable()) return notWritable(fullPath_);
  if (index >= entries_.size()) return Status::InvalidArgument("no entry at that index");
  if (length > kMaxEntryBytes) return Status::InvalidArgument("the data is too long for an entry");
  const uint64_t position = findFreeSpace(static_cast<int32_t>(index), length);
  if (position > kMaxSectorPosition)
    return Status(Status::Code::kNoSpace, fullPath_, "no sector number for the data");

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
    Status status = dataFile_->size(&oldLength);
    if (status.ok()) status = dataFile_->read(coverStart, covered.data(), covered.size(), &done);
    if (!status.ok()) return status;
    std::fill(covered.begin() + done, covered.end(), '\0');  // beyond the end: zeros, as read
  }
  auto restoreCovered = [&] {
    if (!covered.empty()) dataFile_->write(coverStart, covered.data(), covered.size());
  };
  Status status = writeEntryData(position, data, length);
  if (!status.ok()) {
    restoreCovered();
    uint64_t now = 0;
    if (!covered.empty() && dataFile_->size(&now).ok() && now > oldLength)
      dataFile_->setLength(oldLength);
    return status;
  }

  ImgEntry& entry = entries_[index];
  const ImgEntry old = entry;
  const Span oldSpan{old.offset, allocatedLength(old) / SECTOR};
  entry.offset = static_cast<uint32_t>(position / SECTOR);
  setDataLength(sizeUnit(), entry, length);
  return commitEdit(
      [this, index, &old, &restoreCovered] {
        entries_[index] = old;
        restoreCovered();
      },
      {oldSpan});
}

Status ImgArchive::renameEntry(uint32_t index, std::string_view name) {
  if (!isWritable()) return notWritable(fullPath_);
  if (index >= entries_.size()) return Status::InvalidArgument("no entry at that index");
  ImgEntry& entry = entries_[index];
  std::string stored = storedName(name);
  const uint32_t oldNamesLength = namesLength_;
  const uint64_t names = uint64_t{namesLength_} - entry.name.size() + stored.size();
  if (!codec_->fits(entries_.size(), names))
    return Status::InvalidArgument("the directory cannot hold the longer name");
  namesLength_ = static_cast<uint32_t>(names);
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

Status ImgArchive::removeEntry(int32_t index) {
  if (!isWritable()) return notWritable(fullPath_);
  if (index < -1 || (index >= 0 && static_cast<size_t>(index) >= entries_.size()))
    return Status::InvalidArgument("no entry at that index");
  if (index == -1) return Status::OK();
  const auto at = entries_.begin() + index;
  ImgEntry removed = std::move(*at);
  const Span removedSpan{removed.offset, allocatedLength(removed) / SECTOR};
  entries_.erase(at);
  const uint32_t nameBytes = static_cast<uint32_t>(removed.name.size() + 1);
  namesLength_ -= nameBytes;
  return commitEdit(
      [&] {
        namesLength_ += nameBytes;
        entries_.insert(entries_.begin() + index, std::move(removed));
      },
      {removedSpan});
}

}  // namespace draskel
