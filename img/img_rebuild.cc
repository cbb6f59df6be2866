// Rebuilding: the archive is written anew into a temporary file beside the
// data file that then takes the data file's place in one step, so that the
// archive's path holds the old archive or the new one, whole, at every
// instant. A version-1 archive has two files to replace: a journal between
// the two steps lets the next open finish what a kill cut off.
#include <limits>

#include "img/data_copy.h"
#include "img/img_archive.h"
#include "img/journal.h"

namespace draskel {

namespace {

Status syncAndClose(File& file) {
  Status status = file.sync();
  return status.ok() ? file.close() : status;
}

}  // namespace

Status ImgArchive::copyEntriesInto(File& temp) {
  std::vector<char> buffer;
  uint64_t position = roundUpToSector(headerSize());
  // Entries that follow each other in the data file as in the table are
  // copied as one run: the same bytes land in the same places, in far fewer
  // calls.
  uint64_t runSource = 0, runTarget = position, runLength = 0;
  auto copyRun = [&] {
    Status status;
    if (runLength != 0) status = copyData(*dataFile_, runSource, temp, runTarget, runLength, &buffer);
    runLength = 0;
    return status;
  };
  for (ImgEntry& entry : entries_) {
    if (position / SECTOR > std::numeric_limits<uint32_t>::max())
      return Status(Status::Code::kNoSpace, fullPath_, "no sector number for the data");
    const uint32_t length = allocatedLength(entry);
    const uint64_t source = uint64_t{entry.offset} * SECTOR;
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
    entry.offset = static_cast<uint32_t>(position / SECTOR);
    position += length;
  }
  return copyRun();
}

// The new archive, whole and synced, in the temporary files. The old data
// file is only read: nothing is written to it.
Status ImgArchive::writeRebuiltFiles(const std::string& tempPath,
                                     const std::string& companionTempPath) {
  std::unique_ptr<File> temp, companionTemp;
  Status status = fs_.openFile(tempPath, FileSystem::Mode::kCreateReadWrite, &temp);
  if (status.ok()) status = temp->copyAttributesFrom(*dataFile_);
  if (status.ok() && dirFile_) {
    status = fs_.openFile(companionTempPath, FileSystem::Mode::kCreateReadWrite, &companionTemp);
    if (status.ok()) status = companionTemp->copyAttributesFrom(*dirFile_);
  }
  if (status.ok()) status = copyEntriesInto(*temp);
  if (status.ok()) status = writeNewDirectory(*temp, companionTemp.get(), false);
  if (status.ok()) status = syncAndClose(*temp);
  if (status.ok() && companionTemp) status = syncAndClose(*companionTemp);
  return status;
}

Status ImgArchive::rebuild() {
  if (!isWritable())
    return readOnly_ ? Status(Status::Code::kPermissionDenied, fullPath_, "opened for reading only")
                     : Status::NotSupported(fullPath_, "this archive cannot be written");
  const std::string tempPath = realPath_ + kTempFileSuffix;
  const std::string companionTempPath =
      dirFile_ ? realCompanionPath_ + kTempFileSuffix : std::string();
  std::vector<uint32_t> oldOffsets;
  oldOffsets.reserve(entries_.size());
  for (const ImgEntry& entry : entries_) oldOffsets.push_back(entry.offset);
  auto restoreOffsets = [&] {
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].offset = oldOffsets[i];
  };

  Status status = writeRebuiltFiles(tempPath, companionTempPath);
  // No journal of an edit may outlive the data file it was written for.
  if (status.ok()) status = journal().remove();
  if (!status.ok()) {
    fs_.deleteFile(tempPath);
    if (dirFile_) fs_.deleteFile(companionTempPath);
    restoreOffsets();
    return status;
  }
  status = putRebuiltFilesInPlace(tempPath, companionTempPath, restoreOffsets);
  dropIndexes();
  if (status.ok()) directory_ = DirectoryState::kInStep;  // written whole into the new files
  return status;
}

Status ImgArchive::putRebuiltFilesInPlace(const std::string& tempPath,
                                          const std::string& companionTempPath,
                                          const std::function<void()>& restoreOffsets) {
  const bool companion = dirFile_ != nullptr;
  const std::string journalPath = realPath_ + kJournalSuffix;
  if (companion) {
    // Between the two replaces the files do not match: the journal says
    // that the next open is to finish them.
    JournalRecord record;
    record.kind = JournalRecord::Kind::kRollForward;
    Status status = JournalFile(fs_, journalPath).write(record.EncodeTo(), Durability::kDurable);
    if (status.ok()) status = fs_.syncFolderOf(journalPath);
    if (!status.ok()) {
      JournalFile(fs_, journalPath).remove();
      fs_.deleteFile(tempPath);
      fs_.deleteFile(companionTempPath);
      restoreOffsets();
      return status;
    }
  }
  // Every handle on a file that is about to be replaced must be closed first
  // (some systems refuse to replace an open file); the two replaces then
  // follow each other directly.
  dataFile_->close();
  dataFile_.reset();
  if (dirFile_) {
    dirFile_->close();
    dirFile_.reset();
  }
  Status status = fs_.replaceFile(tempPath, realPath_);
  if (!status.ok()) {
    restoreOffsets();
    reopenAfterFailedReplace(tempPath, companionTempPath);
    if (companion) JournalFile(fs_, journalPath).remove();
    return status;
  }
  if (companion) status = putCompanionInPlace(companionTempPath);
  // Both names are in one folder (the companion is named after the data
  // file): one sync after the replaces keeps them back to back. Should it
  // fail, a power loss could bring back the old archive, whole, or leave
  // the journal to finish the new one.
  fs_.syncFolderOf(realPath_);
  if (companion && status.ok()) JournalFile(fs_, journalPath).remove();
  Status reopened = fs_.openFile(fullPath_, FileSystem::Mode::kReadWrite, &dataFile_);
  if (reopened.ok()) reopened = lockDataFile(fullPath_);
  if (status.ok()) status = std::move(reopened);
  if (!status.ok()) close();
  return status;
}

void ImgArchive::reopenAfterFailedReplace(const std::string& tempPath,
                                          const std::string& companionTempPath) {
  const bool companion = !companionTempPath.empty();
  const bool reopened =
      fs_.openFile(fullPath_, FileSystem::Mode::kReadWrite, &dataFile_).ok() &&
      lockDataFile(fullPath_).ok() &&
      (!companion || fs_.openFile(companionPath_, FileSystem::Mode::kReadWrite, &dirFile_).ok());
  if (!reopened) {
    close();  // the temporary files stay: they may be the only whole copy
    return;
  }
  fs_.deleteFile(tempPath);
  if (companion) fs_.deleteFile(companionTempPath);
}

Status ImgArchive::putCompanionInPlace(const std::string& companionTempPath) {
  const Status replaced = fs_.replaceFile(companionTempPath, realCompanionPath_);
  Status status = fs_.openFile(companionPath_, FileSystem::Mode::kReadWrite, &dirFile_);
  if (!replaced.ok() && status.ok()) {
    // The data file is already the new one: bring the old companion in
    // line by writing the new records into it. The temporary companion is
    // kept unless that worked, as it may be the only right copy.
    DirectoryWrites writes;
    status = codec_->describe(entries_, namesLength_, &writes);
    for (const FileWrite& write : writes.writes) {
      if (status.ok() && write.file == ArchiveFile::kCompanion)
        status = dirFile_->write(write.position, write.bytes.data(), write.bytes.size());
    }
    if (status.ok() && writes.companionLength) status = dirFile_->setLength(*writes.companionLength);
    if (status.ok()) status = dirFile_->sync();
    if (status.ok()) fs_.deleteFile(companionTempPath);
    return status;
  }
  return replaced.ok() ? status : replaced;
}

}  // namespace draskel
