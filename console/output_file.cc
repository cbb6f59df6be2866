#include "console/output_file.h"

#include "img/side_file.h"

namespace draskel {

Status OutputFile::create(const std::string& path, bool isNew) {
  abandon();
  target_ = path;
  std::unique_ptr<File> old;
  const FileSystem::PathKind kind = isNew ? FileSystem::PathKind::kMissing : fs_.nameKind(path);
  if (kind == FileSystem::PathKind::kFolder) return Status(Status::Code::kNotAFile, path, "is a folder");
  if (kind == FileSystem::PathKind::kOther)
    return Status(Status::Code::kNotAFile, path, "is not a regular file");
  if (kind == FileSystem::PathKind::kFile) {
    // A file this program may not write is not replaced either.
    Status status = fs_.openFile(path, FileSystem::Mode::kReadWrite, &old);
    if (!status.ok()) return status;
  }
  tempPath_ = sidePath(fs_, path, kTempFileSuffix);
  Status status = createSideFile(fs_, tempPath_, &temp_);
  if (!status.ok()) {
    tempPath_.clear();
    return status;
  }
  if (old) status = temp_->copyAttributesFrom(*old);
  if (!status.ok()) abandon();
  return status;
}

Status OutputFile::commit() {
  const bool durable = durability_ == Durability::kDurable;
  Status status = durable ? temp_->sync() : Status::OK();
  if (status.ok()) status = temp_->close();
  if (status.ok()) status = fs_.replaceFile(tempPath_, target_);
  if (!status.ok()) {
    abandon();
    return status;
  }
  temp_.reset();
  tempPath_.clear();
  // The new name lasts through a power loss only once its folder is synced.
  return durable ? fs_.syncFolderOf(target_) : Status::OK();
}

void OutputFile::abandon() {
  if (tempPath_.empty()) return;
  temp_.reset();
  fs_.deleteFile(tempPath_);
  tempPath_.clear();
}

}  // namespace draskel
