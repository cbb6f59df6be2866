// Rebuilding: the archive is written anew into temporary files beside its
// own that then take their places in one step each (see archive_files.h),
// so that the archive's path holds the old archive or the new one, whole,
// at every instant.
#include <limits>

#include "img/data_copy.h"
#include "img/img_archive.h"

namespace draskel {

Status ImgArchive::copyEntriesInto(File& temp) {
  std::vector<char> buffer;
  uint64_t position = roundUpToSector(headerSize());
  // Entries that follow each other in the data file as in the table are
  // copied as one run: the same bytes land in the same places, in far fewer
  // calls.
  uint64_t runSource = 0, runTarget = position, runLength = 0;
  auto copyRun = [&] {
    Status status;
    if (runLength != 0)
      status = copyData(files_.data(), runSource, temp, runTarget, runLength, &buffer);
    runLength = 0;
    return status;
  };
  for (ImgEntry& entry : entries_) {
    if (position / kSector > std::numeric_limits<uint32_t>::max())
      return Status(Status::Code::kNoSpace, fullPath_, "no sector number for the data");
    const uint32_t length = allocatedLength(entry);
    const uint64_t source = uint64_t{entry.offset} * kSector;
    if (length != 0) {
      if (runLength != 0 && source == runSource + runLength) {
        runLength += length;
      } else {
        Status status = copyRun();
        if (!status.ok()) return status;
        runSource = source;
        runTarget = position;
        runLength = length;
      }
    }
    entry.offset = static_cast<uint32_t>(position / kSector);
    position += length;
  }
  return copyRun();
}

Status ImgArchive::rebuild() {
  if (!isWritable())
    return isReadOnly() || hasOtherNames()
               ? Status(Status::Code::kPermissionDenied, fullPath_, "opened for reading only")
               : Status::notSupported(fullPath_, "this archive cannot be written");
  std::vector<uint32_t> oldOffsets;
  oldOffsets.reserve(entries_.size());
  for (const ImgEntry& entry : entries_) oldOffsets.push_back(entry.offset);
  auto restoreOffsets = [&] {
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].offset = oldOffsets[i];
  };

  // The old data file is only read: nothing is written to it.
  ArchiveFiles::Replacement r;
  Status status = files_.beginReplacement(&r);
  if (status.ok()) status = copyEntriesInto(*r.data());
  if (status.ok()) status = writeNewDirectory(*r.data(), r.companion(), false);
  if (!status.ok()) {
    files_.abandonReplacement(r);
    restoreOffsets();
    return status;
  }
  status = files_.finishReplacement(r);
  dropIndexes();
  if (status.ok()) {
    directory_ = DirectoryState::kInStep;  // written whole into the new files
  } else if (files_.isOpen()) {
    restoreOffsets();  // the old files are still the archive
  } else {
    close();
  }
  return status;
}

}  // namespace draskel
