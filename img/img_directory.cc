// Writing the directory: the size step, moving entries out of the way of a
// grown header, and the writes that the version's codec describes.
#include <algorithm>
#include <limits>

#include "img/data_copy.h"
#include "img/img_archive.h"

namespace draskel {

ImgArchive::Layout ImgArchive::layout() const {
  const SizeUnit unit = sizeUnit();
  const uint64_t header = headerSize();
  // Never shorter than the header area, so that the file still ends on a
  // sector boundary when every entry is empty or lies under the header.
  uint64_t end = roundUpToSector(header);
  bool under = false;
  for (const ImgEntry& entry : entries_) {
    const uint64_t start = uint64_t{entry.offset} * SECTOR;
    end = std::max(end, start + draskel::allocatedLength(unit, entry));
    under = under || start < header;
  }
  return {end, under};
}

Status ImgArchive::writeDirectory() {
  if (!isWritable()) return Status::NotSupported(fullPath_, "this archive cannot be written");
  return writeDirectoryTo(*dataFile_, dirFile_.get(), SizeStep::kApply);
}

Status ImgArchive::writeDirectoryTo(File& data, File* companion, SizeStep step) {
  if (!isWritable()) return Status::NotSupported(fullPath_, "this archive cannot be written");
  // The data file grows to the end of the data before anything moves, but
  // is cut only once the new directory is written: until then the old
  // directory may still have to be written back, and the data it describes
  // must still be there.
  const Layout before = layout();
  if (step == SizeStep::kApply) {
    uint64_t length = 0;
    Status status = dataFile_->size(&length);
    if (status.ok() && before.dataEnd > length) status = dataFile_->setLength(before.dataEnd);
    if (!status.ok()) return status;
  }
  if (before.entryUnderHeader) {
    Status status = relocateEntriesUnderHeader(data);
    if (!status.ok()) return status;
  }
  DirectoryWrites writes;
  Status status = codec_->describe(entries_, namesLength_, &writes);
  if (status.ok()) status = applyWrites(writes, data, companion);
  if (!status.ok() || step == SizeStep::kSkip) return status;
  return dataFile_->setLength(before.entryUnderHeader ? layout().dataEnd : before.dataEnd);
}

Status ImgArchive::applyWrites(const DirectoryWrites& writes, File& data, File* companion) {
  for (const FileWrite& write : writes.writes) {
    File* file = write.file == ArchiveFile::kData ? &data : companion;
    if (file == nullptr) return Status::InvalidArgument("the archive has no companion file");
    Status status = file->write(write.position, write.bytes.data(), write.bytes.size());
    if (!status.ok()) return status;
  }
  if (writes.companionLength) {
    if (companion == nullptr) return Status::InvalidArgument("the archive has no companion file");
    return companion->setLength(*writes.companionLength);
  }
  return Status::OK();
}

Status ImgArchive::relocateEntriesUnderHeader(File& file) {
  const uint64_t header = headerSize();
  std::vector<char> buffer;
  for (size_t i = 0; i < entries_.size(); ++i) {
    ImgEntry& entry = entries_[i];
    const uint64_t from = uint64_t{entry.offset} * SECTOR;
    if (from >= header) continue;
    const uint32_t length = allocatedLength(entry);
    // The entry still counts at its old place, so the new one cannot
    // overlap it and the copy may go piece by piece.
    const uint64_t to = findFreeSpace(-1, length);
    if (to / SECTOR > std::numeric_limits<uint32_t>::max())
      return Status(Status::Code::kNoSpace, fullPath_, "no sector number for the moved data");
    if (length != 0) {
      Status status = copyData(file, from, file, to, length, &buffer);
      if (!status.ok()) return status;
    }
    entry.offset = static_cast<uint32_t>(to / SECTOR);
  }
  return Status::OK();
}

}  // namespace draskel
