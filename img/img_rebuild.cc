// Rebuilding: the archive is written anew into a temporary file that then
// takes the data file's place in one step, so that the archive's path holds
// the old archive or the new one, whole, at every instant.
#include <cstring>
#include <limits>

#include "img/data_copy.h"
#include "img/img_archive.h"
#include "img/img_format.h"

namespace draskel {

namespace {

constexpr char kTempSuffix[] = ".DARuziviTmpFile";

bool flushSyncClose(File* file) { return file->flush() && file->sync() && file->close(); }

}  // namespace

bool ImgArchive::copyEntriesInto(File* temp) {
  if (version_ == 2) {
    char start[8];
    std::memcpy(start, kVersion2Magic, 4);
    EncodeFixed32(start + 4, 0);
    if (!temp->writeAt(0, start, sizeof start)) return false;
  }
  std::vector<char> buffer;
  uint64_t position = roundUpToSector(headerSize());
  // Entries that follow each other in the data file as in the table are
  // copied as one run: the same bytes land in the same places, in far fewer
  // calls.
  uint64_t runSource = 0, runTarget = position, runLength = 0;
  auto copyRun = [&] {
    const bool ok =
        runLength == 0 || copyData(*dataFile_, runSource, *temp, runTarget, runLength, &buffer);
    runLength = 0;
    return ok;
  };
  for (ImgEntry& entry : entries_) {
    if (position / SECTOR > std::numeric_limits<uint32_t>::max()) return false;
    const uint32_t length = allocatedLength(entry);
    const uint64_t source = uint64_t{entry.offset} * SECTOR;
    if (length != 0) {
      if (runLength != 0 && source == runSource + runLength) {
        runLength += length;
      } else {
        if (!copyRun()) return false;
        runSource = source;
        runTarget = position;
        runLength = length;
      }
    }
    entry.offset = static_cast<uint32_t>(position / SECTOR);
    position += length;
  }
  return copyRun();
}

bool ImgArchive::rebuild() {
  if (!isWritable()) return false;
  const std::string tempPath = fullPath_ + kTempSuffix;
  const std::string dirTempPath = version_ == 1 ? companionPath_ + kTempSuffix : std::string();

  std::vector<uint32_t> oldOffsets;
  oldOffsets.reserve(entries_.size());
  for (const ImgEntry& entry : entries_) oldOffsets.push_back(entry.offset);
  auto restoreOffsets = [&] {
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].offset = oldOffsets[i];
  };

  std::unique_ptr<File> temp = File::open(tempPath, File::Mode::kCreateReadWrite);
  if (!temp) return false;
  std::unique_ptr<File> dirTemp;
  auto abandon = [&] {
    temp.reset();
    deleteFile(tempPath);
    if (dirTemp) {
      dirTemp.reset();
      deleteFile(dirTempPath);
    }
    restoreOffsets();
    return false;
  };
  if (version_ == 1) {
    dirTemp = File::open(dirTempPath, File::Mode::kCreateReadWrite);
    if (!dirTemp) return abandon();
  }
  // The old data file is only read: no size step, nothing written to it.
  if (!copyEntriesInto(temp.get())) return abandon();
  if (!writeDirectoryTo(temp.get(), dirTemp.get(), false)) return abandon();
  if (!flushSyncClose(temp.get())) return abandon();
  if (dirTemp && !flushSyncClose(dirTemp.get())) return abandon();

  // Every handle on a file that is about to be replaced must be closed first
  // (some systems refuse to replace an open file); the two replaces then
  // follow each other directly.
  dataFile_->close();
  dataFile_.reset();
  if (dirFile_) {
    dirFile_->close();
    dirFile_.reset();
  }
  if (!replaceFile_(tempPath, fullPath_)) {
    restoreOffsets();
    dataFile_ = File::open(fullPath_, File::Mode::kReadWrite);
    if (version_ == 1) dirFile_ = File::open(companionPath_, File::Mode::kReadWrite);
    if (dataFile_ && (version_ != 1 || dirFile_)) {
      deleteFile(tempPath);
      if (version_ == 1) deleteFile(dirTempPath);
    } else {
      close();  // the temporary files stay: they may be the only whole copy
    }
    return false;
  }
  bool ok = true;
  if (version_ == 1) {
    const bool replaced = replaceFile_(dirTempPath, companionPath_);
    dirFile_ = File::open(companionPath_, File::Mode::kReadWrite);
    if (!replaced) {
      // The data file is already the new one: bring the old companion in
      // line by writing the new records into it. The temporary companion is
      // kept unless that worked, as it may be the only right copy.
      ok = false;
      if (dirFile_) {
        dirFile_->seek(0);
        ok = writeEntryRecords(dirFile_.get()) &&
             dirFile_->setLength(uint64_t{DirectoryRecord::kSize} * entries_.size()) &&
             dirFile_->sync();
      }
      if (ok) deleteFile(dirTempPath);
    }
    if (!dirFile_) ok = false;
  }
  // Both names are in one folder (the companion is named after the data
  // file): one sync after the replaces keeps them back to back. Should it
  // fail, a power loss could bring back the old archive, whole; nothing
  // else is at stake.
  syncFolderOf(fullPath_);
  dataFile_ = File::open(fullPath_, File::Mode::kReadWrite);
  if (!dataFile_) ok = false;
  if (!ok) close();
  return ok;
}

}  // namespace draskel
