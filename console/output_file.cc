#include "console/output_file.h"

#include "img/img_archive.h"

namespace draskel {

Status OutputFile::create(const std::string& path, bool isNew) {
  abandon();
  target_ = path;
  Status status = isNew ? Status::OK() : fs_.resolveLinks(path, &target_);
  if (!status.ok()) return status;
  std::unique_ptr<File> old;
  const FileSystem::PathKind kind = isNew ? FileSystem::PathKind::kMissing : fs_.pathKind(target_);
  if (kind == FileSystem::PathKind::kFolder) return Status::IOError(path, "is a folder");
  if (kind == FileSystem::PathKind::kFile) {
    // A file this program may not write is not replaced either.
    status = fs_.openFile(target_, FileSystem::Mode::kReadWrite, &old);
    if (!status.ok()) return status;
  }
  tempPath_ = target_ + kTempFileSuffix;
  status = fs_.openFile(tempPath_, FileSystem::Mode::kCreateReadWrite, &temp_);
  if (status.ok() && old) status = temp_->copyAttributesFrom(*old);
  if (!status.ok()) abandon();
  return status;
}

Status OutputFile::commit() {
  Status status = temp_->close();
  if (status.ok()) status = fs_.replaceFile(tempPath_, target_);
  if (!status.ok()) {
    abandon();
    return status;
  }
  temp_.reset();
  tempPath_.clear();
  return status;
}

void OutputFile::abandon() {
  if (tempPath_.empty()) return;
  temp_.reset();
  fs_.deleteFile(tempPath_);
  tempPath_.clear();
}

}  // namespace draskel
