#include "console/output_file.h"

#include "img/side_file.h"

namespace draskel {

Status OutputFile::create(const std::string& path, bool isNew) {
  abandon();
  target_ = path;
  std::unique_ptr<File> old;
  const FileSystem::PathKind kind = isNew ? FileSystem::PathKind::kMissing : fs_.nameKind(path);
  if (kind == FileSystem::PathKind::kFolder)
    return Status(Status::Code::kNotAFile, path, "is a folder");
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
  Status status = durable ? temp_->sync() : Status::success();
  if (status.ok()) status = temp_->close();
  if (status.ok()) status = fs_.replaceFile(tempPath_, target_);
  if (!status.ok()) {
    abandon();
    return status;
  }
  temp_.reset();
  tempPath_.clear();
  // The new name lasts through a power loss only once its folder is synced.
  return durable ? fs_.syncFolderOf(target_) : Status::success();
}

void OutputFile::handOver(OutputGroup& group) {
  group.add(std::move(temp_), tempPath_, target_);
  tempPath_.clear();
}

void OutputGroup::add(std::unique_ptr<File> temp, std::string tempPath, std::string target) {
  pending_.push_back({std::move(temp), std::move(tempPath), std::move(target)});
}

Status OutputGroup::finish() {
  Status status;
  if (durability_ == Durability::kDurable) {
    std::vector<File*> files;
    for (const Pending& p : pending_) files.push_back(p.temp.get());
    status = fs_.syncAll(files);
  }
  for (Pending& p : pending_) {
    if (status.ok()) status = p.temp->close();
    p.temp.reset();
  }
  std::vector<std::string> folders;
  size_t placed = 0;
  for (; placed < pending_.size() && status.ok(); ++placed) {
    const Pending& p = pending_[placed];
    status = fs_.replaceFile(p.tempPath, p.target);
    if (status.ok() && (folders.empty() || folders.back() != p.target)) folders.push_back(p.target);
  }
  for (size_t i = placed; i < pending_.size(); ++i) fs_.deleteFile(pending_[i].tempPath);
  pending_.clear();
  // Every folder's names once; files of one folder come one after the other.
  if (durability_ == Durability::kDurable) {
    std::string last;
    for (const std::string& target : folders) {
      const std::string folder = target.substr(0, target.find_last_of("/\\") + 1);
      if (folder == last) continue;
      last = folder;
      Status synced = fs_.syncFolderOf(target);
      if (status.ok()) status = synced;
    }
  }
  return status;
}

void OutputGroup::abandon() {
  for (Pending& p : pending_) {
    p.temp.reset();
    fs_.deleteFile(p.tempPath);
  }
  pending_.clear();
}

void OutputFile::abandon() {
  if (tempPath_.empty()) return;
  temp_.reset();
  fs_.deleteFile(tempPath_);
  tempPath_.clear();
}

}  // namespace draskel
