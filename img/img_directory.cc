// Writing the directory: the size step, moving entries out of the way of a
// grown header, and the header and records of each version.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "img/data_copy.h"
#include "img/img_archive.h"
#include "img/img_format.h"

namespace draskel {

namespace {

// Straight from the entries, without a copy of each name: this runs over
// the whole table on every edit.
void encodeRecords(const std::vector<ImgEntry>& entries, char* dst) {
  for (const ImgEntry& entry : entries) {
    EncodeDirectoryRecord(dst, entry.offset, entry.sizeSectors, entry.altSizeSectors, entry.name);
    dst += DirectoryRecord::kSize;
  }
}

}  // namespace

ImgArchive::Layout ImgArchive::layout() const {
  const uint32_t version = version_;
  const uint64_t header = headerSize();
  // Never shorter than the header area, so that the file still ends on a
  // sector boundary when every entry is empty or lies under the header.
  uint64_t end = roundUpToSector(header);
  bool under = false;
  for (const ImgEntry& entry : entries_) {
    const uint64_t start = uint64_t{entry.offset} * SECTOR;
    end = std::max(end, start + allocatedLength(version, entry));
    under = under || start < header;
  }
  return {end, under};
}

bool ImgArchive::writeDirectory(File* target) {
  if (!isWritable()) return false;
  return writeDirectoryTo(target ? target : dataFile_.get(), dirFile_.get(), true);
}

bool ImgArchive::writeDirectoryTo(File* target, File* dirTarget, bool sizeStep) {
  if (!isWritable() || target == nullptr) return false;
  // The data file grows to the end of the data before anything moves, but
  // is cut only once the new directory is written: until then the old
  // directory may still have to be written back, and the data it describes
  // must still be there.
  Layout before = layout();
  uint64_t length = 0;
  if (sizeStep && (!dataFile_->size(&length) ||
                   (before.dataEnd > length && !dataFile_->setLength(before.dataEnd))))
    return false;
  if (before.entryUnderHeader && !relocateEntriesUnderHeader(target)) return false;
  if (!writeHeaderAndRecords(target, dirTarget)) return false;
  return !sizeStep ||
         dataFile_->setLength(before.entryUnderHeader ? layout().dataEnd : before.dataEnd);
}

bool ImgArchive::writeHeaderAndRecords(File* target, File* dirTarget) {
  switch (version_) {
    case 1:
      if (dirTarget == nullptr) return false;
      target->seek(0);
      if (!writeTrailerMark(target)) return false;
      dirTarget->seek(0);
      // Records go over the old ones before the length is set, so that a
      // write that fails part-way still leaves the old records in front.
      return writeEntryRecords(dirTarget) &&
             dirTarget->setLength(uint64_t{DirectoryRecord::kSize} * entries_.size());
    case 2: {
      if (entries_.size() > std::numeric_limits<uint32_t>::max()) return false;
      // Every byte is written below: no zero fill first.
      const size_t size = 4 + DirectoryRecord::kSize * entries_.size() + kTrailerMarkSize;
      const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(size);
      EncodeFixed32(bytes.get(), static_cast<uint32_t>(entries_.size()));
      encodeRecords(entries_, bytes.get() + 4);
      EncodeTrailerMark(bytes.get() + 4 + DirectoryRecord::kSize * entries_.size());
      return target->writeAt(4, bytes.get(), size);
    }
    case 3: {
      uint64_t names = 0;
      for (const ImgEntry& entry : entries_) names += entry.name.size() + 1;
      if (names != namesLength_) return false;  // the area below is sized from namesLength_
      const uint64_t tableSize = uint64_t{V3Record::kSize} * entries_.size() + namesLength_;
      if (tableSize > std::numeric_limits<uint32_t>::max()) return false;
      std::vector<char> area(roundUpToSector(headerSize()), '\0');
      V3Header header;
      header.count = static_cast<uint32_t>(entries_.size());
      header.tableSize = static_cast<uint32_t>(tableSize);
      header.EncodeTo(area.data());
      char* p = area.data() + V3Header::kSize;
      V3Record record;
      for (const ImgEntry& entry : entries_) {
        record.byteSize = entry.byteSize;
        record.resourceType = entry.resourceType;
        record.offset = entry.offset;
        record.sizeSectors = static_cast<uint16_t>(roundUpToSector(entry.byteSize) / SECTOR);
        record.EncodeTo(p);
        p += V3Record::kSize;
      }
      for (const ImgEntry& entry : entries_) {
        std::memcpy(p, entry.name.data(), entry.name.size());
        p += entry.name.size() + 1;  // the zero byte is already there
      }
      EncodeTrailerMark(p);
      return target->writeAt(0, area.data(), area.size());
    }
    default: return false;
  }
}

bool ImgArchive::relocateEntriesUnderHeader(File* file) {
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
    if (to / SECTOR > std::numeric_limits<uint32_t>::max()) return false;
    if (length != 0 && !copyData(*file, from, *file, to, length, &buffer)) return false;
    entry.offset = static_cast<uint32_t>(to / SECTOR);
  }
  return true;
}

bool ImgArchive::writeEntryRecords(File* file) {
  const size_t size = DirectoryRecord::kSize * entries_.size();
  const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(size);
  encodeRecords(entries_, bytes.get());
  return file->write(bytes.get(), size);
}

bool ImgArchive::writeTrailerMark(File* file) {
  char mark[kTrailerMarkSize];
  EncodeTrailerMark(mark);
  return file->write(mark, sizeof mark);
}

}  // namespace draskel
