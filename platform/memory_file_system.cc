#include "platform/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/slash_path.h"

namespace draskel {

namespace {

// Beyond this a length counts as unrepresentable, as off_t limits it.
constexpr uint64_t kMaxLength = uint64_t{1} << 62;

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

struct MemoryFileSystem::Node {
  explicit Node(uint64_t* usedCounter) : used(usedCounter) {}
  ~Node() { *used -= blocks.size() * kBlockSize; }

  uint64_t* used;  // the owning system's count of bytes in blocks
  uint64_t id = 0;
  int openHandles = 0;
  const File* lockHolder = nullptr;
  uint64_t length = 0;
  Blocks blocks;  // by block number
  // What a power loss keeps, while changes are recorded.
  uint64_t durableLength = 0;
  Blocks durableBlocks;
};

// A change made since the files were last durable.
struct MemoryFileSystem::Change {
  enum Kind { kWrite, kSetLength, kCreate, kReplace, kDelete };
  Change(Kind k, std::shared_ptr<Node> n) : kind(k), node(std::move(n)) {}

  Kind kind;
  std::shared_ptr<Node> node;  // the file written, cut, created or moved
  std::string path;            // kCreate, kDelete: the name; kReplace: the source
  std::string target;          // kReplace: the new name
  std::string folder;          // name changes: the folder whose sync makes them durable
  uint64_t position = 0;       // kWrite
  std::string bytes;           // kWrite
  uint64_t length = 0;         // kSetLength
};

// --- Files -------------------------------------------------------------------

class MemoryFileSystem::MemoryFile final : public File {
 public:
  MemoryFile(MemoryFileSystem* system, std::string path, std::string absolutePath,
             std::shared_ptr<Node> node, bool writable)
      : File(std::move(path)),
        system_(system),
        absolutePath_(std::move(absolutePath)),
        node_(std::move(node)),
        writable_(writable) {
    ++node_->openHandles;
  }

  Status read(uint64_t position, void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (!node_) return closedError();
    *done = system_->nodeRead(*node_, position, static_cast<char*>(buffer), n);
    return Status::OK();
  }

  Status write(uint64_t position, const void* buffer, size_t n, size_t* done) override {
    if (done) *done = 0;
    if (!node_) return closedError();
    if (!writable_) return Status(Status::Code::kPermissionDenied, path(), "opened for reading");
    if (n == 0) return Status::OK();
    if (position > kMaxLength || n > kMaxLength - position)
      return Status(Status::Code::kNoSpace, path(), "beyond the largest length");
    size_t wanted = n;
    Status status = system_->begin(Operation::kWrite, path(), &wanted);
    const char* bytes = static_cast<const char*>(buffer);
    const size_t put = system_->nodeWrite(*node_, position, bytes, wanted);
    if (put != 0) {
      Change change(Change::kWrite, node_);
      change.position = position;
      change.bytes.assign(bytes, put);
      system_->logChange(std::move(change));
    }
    if (done) *done = put;
    if (status.ok() && put < n) status = Status(Status::Code::kNoSpace, path(), "the disk is full");
    return status;
  }

  Status size(uint64_t* length) override {
    if (!node_) return closedError();
    *length = node_->length;
    return Status::OK();
  }

  Status setLength(uint64_t length) override {
    if (!node_) return closedError();
    if (!writable_) return Status(Status::Code::kPermissionDenied, path(), "opened for reading");
    if (length > kMaxLength)
      return Status(Status::Code::kNoSpace, path(), "beyond the largest length");
    Status status = system_->begin(Operation::kSetLength, path());
    if (!status.ok()) return status;
    system_->nodeSetLength(*node_, length);
    Change change(Change::kSetLength, node_);
    change.length = length;
    system_->logChange(std::move(change));
    return Status::OK();
  }

  Status sync() override {
    if (!node_) return closedError();
    Status status = system_->begin(Operation::kSync, path());
    if (status.ok()) system_->syncNode(node_);
    return status;
  }

  bool isSameFileAs(const std::string& other) override {
    return node_ && node_ == system_->findFile(system_->absolute(other));
  }

  Status identity(FileIdentity* id, uint32_t* names) override {
    if (!node_) return closedError();
    *id = {1, node_->id};
    *names = 0;
    for (const auto& [path, node] : system_->files_) *names += node == node_ ? 1 : 0;
    return Status::OK();
  }

  Status resolvedPath(std::string* path) override {
    if (!node_) return closedError();
    if (system_->findFile(absolutePath_) != node_)
      return Status(Status::Code::kInUse, this->path(), "replaced while it was being opened");
    *path = absolutePath_;
    return Status::OK();
  }

  Status tryLock() override {
    if (!node_) return closedError();
    if (node_->lockHolder && node_->lockHolder != this)
      return Status(Status::Code::kInUse, path(), "locked by another program");
    node_->lockHolder = this;
    return Status::OK();
  }

  Status copyAttributesFrom(File&) override { return node_ ? Status::OK() : closedError(); }

  Status close() override {
    if (node_ && node_->lockHolder == this) node_->lockHolder = nullptr;
    if (node_) --node_->openHandles;
    node_.reset();
    return Status::OK();
  }

  ~MemoryFile() override { close(); }

 private:
  Status closedError() const { return Status::IOError(path(), "the file is closed"); }

  MemoryFileSystem* system_;
  std::string absolutePath_;    // the name it was opened by
  std::shared_ptr<Node> node_;  // null once closed
  bool writable_;
};

// --- The system ----------------------------------------------------------------

MemoryFileSystem::MemoryFileSystem() = default;

MemoryFileSystem::~MemoryFileSystem() {
  // Nodes count their blocks off as they go; pending changes hold some.
  pending_.clear();
  durableFiles_.clear();
  files_.clear();
}

std::string MemoryFileSystem::absolute(const std::string& path) const {
  const std::string whole = path.empty() || path[0] != '/' ? cwd_ + "/" + path : path;
  return resolveDots(whole, !path.empty() && path.back() == '/');
}

bool MemoryFileSystem::isFolder(const std::string& path) const {
  return folders_.count(withoutTrailingSeparator(path)) != 0;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::findFile(const std::string& path) const {
  if (path.empty() || path.back() == '/') return nullptr;
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::newNode() {
  auto node = std::make_shared<Node>(&used_);
  node->id = nextId_++;
  return node;
}

Status MemoryFileSystem::begin(Operation operation, const std::string& path, size_t* keptBytes) {
  const size_t k = static_cast<size_t>(operation);
  const uint64_t count = ++counts_[k];
  ++steps_;
  if (stopped_ || (stopAt_ != 0 && steps_ >= stopAt_)) {
    // A write that the stop cuts short keeps its first bytes, once.
    if (keptBytes) *keptBytes = !stopped_ ? std::min(writtenBeforeStop_, *keptBytes) : 0;
    stopped_ = true;
    return Status::IOError(path, "the process has stopped");
  }
  const Fault& f = faults_[k];
  if (f.at != 0 && (count == f.at || (f.sticky && count > f.at))) {
    if (keptBytes)
      *keptBytes = count == f.at && *keptBytes > 0 ? std::min(f.writtenBeforeFailure, *keptBytes - 1)
                                                   : 0;
    return Status::IOError(path, "an injected fault");
  }
  return Status::OK();
}

void MemoryFileSystem::logChange(Change change) {
  if (recording_) pending_.push_back(std::move(change));
}

void MemoryFileSystem::syncNode(const std::shared_ptr<Node>& node) {
  if (!recording_) return;
  node->durableBlocks = node->blocks;
  node->durableLength = node->length;
  std::erase_if(pending_, [&](const Change& c) {
    return (c.kind == Change::kWrite || c.kind == Change::kSetLength) && c.node == node;
  });
}

size_t MemoryFileSystem::nodeRead(const Node& node, uint64_t position, char* out, size_t n) const {
  if (position >= node.length) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, node.length - position));
  size_t done = 0;
  while (done < n) {
    const uint64_t at = position + done;
    const uint64_t block = at / kBlockSize, within = at % kBlockSize;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, kBlockSize - within));
    auto it = node.blocks.find(block);
    if (it == node.blocks.end())
      std::memset(out + done, 0, piece);
    else
      std::memcpy(out + done, it->second->data() + within, piece);
    done += piece;
  }
  return n;
}

size_t MemoryFileSystem::nodeWrite(Node& node, uint64_t position, const char* in, size_t n) {
  size_t done = 0;
  while (done < n) {
    const uint64_t at = position + done;
    const uint64_t block = at / kBlockSize, within = at % kBlockSize;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, kBlockSize - within));
    auto it = node.blocks.find(block);
    if (it == node.blocks.end()) {
      if (*node.used + kBlockSize > capacity_) break;
      auto fresh = std::make_shared<Block>();
      fresh->fill('\0');
      it = node.blocks.emplace(block, std::move(fresh)).first;
      *node.used += kBlockSize;
    } else if (it->second.use_count() > 1) {
      it->second = std::make_shared<Block>(*it->second);  // shared with a durable image
    }
    std::memcpy(it->second->data() + within, in + done, piece);
    done += piece;
  }
  node.length = std::max<uint64_t>(node.length, position + done);
  return done;
}

void MemoryFileSystem::nodeSetLength(Node& node, uint64_t length) {
  if (length < node.length) {
    const uint64_t firstGone = (length + kBlockSize - 1) / kBlockSize;
    auto from = node.blocks.lower_bound(firstGone);
    *node.used -= std::distance(from, node.blocks.end()) * kBlockSize;
    node.blocks.erase(from, node.blocks.end());
    // The kept part of the last block must read as zeros if it grows again.
    if (length % kBlockSize != 0) {
      auto it = node.blocks.find(length / kBlockSize);
      if (it != node.blocks.end()) {
        if (it->second.use_count() > 1) it->second = std::make_shared<Block>(*it->second);
        std::memset(it->second->data() + length % kBlockSize, 0, kBlockSize - length % kBlockSize);
      }
    }
  }
  node.length = length;
}

Status MemoryFileSystem::openFile(const std::string& path, Mode mode, std::unique_ptr<File>* file) {
  file->reset();
  if (path.empty()) return Status::InvalidArgument("an empty path");
  const std::string full = absolute(path);
  std::shared_ptr<Node> node = findFile(full);
  const bool reading = mode == Mode::kRead || mode == Mode::kReadName;
  if (mode == Mode::kCreateNew && (node || devices_.count(full) || isFolder(full))) {
    Status status = begin(Operation::kCreate, path);
    return status.ok() ? Status(Status::Code::kExists, path, "exists") : status;
  }
  if (devices_.count(full)) return Status(Status::Code::kNotAFile, path, "is not a regular file");
  if (!reading && readOnly_.count(full))
    return Status(Status::Code::kPermissionDenied, path, "read-only");
  if (mode == Mode::kCreateReadWrite || mode == Mode::kOpenOrCreate || mode == Mode::kCreateNew) {
    Status status = begin(Operation::kCreate, path);
    if (!status.ok()) return status;
    if (full.back() == '/' || isFolder(full)) return Status(Status::Code::kNotAFile, path, "is a folder");
    if (!isFolder(parentOf(full))) return Status::NotFound(path, "no such folder");
    if (node && mode == Mode::kOpenOrCreate) {
      // kept as it is
    } else if (node) {
      nodeSetLength(*node, 0);
      Change change(Change::kSetLength, node);
      logChange(std::move(change));
    } else {
      node = newNode();
      files_[full] = node;
      Change change(Change::kCreate, node);
      change.path = full;
      change.folder = parentOf(full);
      logChange(std::move(change));
    }
  } else if (!node) {
    return isFolder(full) ? Status(Status::Code::kNotAFile, path, "is a folder")
                          : Status::NotFound(path);
  }
  *file = std::make_unique<MemoryFile>(this, path, full, node, !reading);
  return Status::OK();
}

Status MemoryFileSystem::deleteFile(const std::string& path) {
  Status status = begin(Operation::kDelete, path);
  if (!status.ok()) return status;
  const std::string full = absolute(path);
  auto it = files_.find(full);
  if (it == files_.end()) return Status::NotFound(path);
  Change change{Change::kDelete, it->second};
  change.path = full;
  change.folder = parentOf(full);
  files_.erase(it);
  logChange(std::move(change));
  return Status::OK();
}

Status MemoryFileSystem::replaceFile(const std::string& from, const std::string& to) {
  return moveFile(from, to, true);
}

Status MemoryFileSystem::renameNew(const std::string& from, const std::string& to) {
  return moveFile(from, to, false);
}

Status MemoryFileSystem::moveFile(const std::string& from, const std::string& to, bool mayReplace) {
  Status status = begin(Operation::kReplace, to);
  if (!status.ok()) return status;
  const std::string source = absolute(from), target = absolute(to);
  std::shared_ptr<Node> node = findFile(source);
  if (!node) return Status::NotFound(from);
  if (target.back() == '/' || isFolder(target)) return Status(Status::Code::kNotAFile, to, "is a folder");
  if (!isFolder(parentOf(target))) return Status::NotFound(to, "no such folder");
  std::shared_ptr<Node> old = findFile(target);
  if (!mayReplace && (old || devices_.count(target))) return Status(Status::Code::kExists, to, "exists");
  if (old && old != node && !replacesOpenFiles_ && old->openHandles > 0)
    return Status(Status::Code::kPermissionDenied, to, "is open");
  files_.erase(source);
  files_[target] = node;
  Change change(Change::kReplace, node);
  change.path = source;
  change.target = target;
  change.folder = parentOf(target);
  logChange(std::move(change));
  return Status::OK();
}

Status MemoryFileSystem::syncFolderOf(const std::string& path) {
  Status status = begin(Operation::kSync, path);
  if (!status.ok() || !recording_) return status;
  const std::string folder = parentOf(absolute(path));
  // The folder's names become what they are now, in the order they changed.
  std::erase_if(pending_, [&](const Change& c) {
    if (c.folder != folder) return false;
    switch (c.kind) {
      case Change::kCreate: durableFiles_[c.path] = c.node; break;
      case Change::kDelete: durableFiles_.erase(c.path); break;
      case Change::kReplace:
        durableFiles_.erase(c.path);
        durableFiles_[c.target] = c.node;
        break;
      default: return false;
    }
    return true;
  });
  return status;
}

Status MemoryFileSystem::resolveFullPath(const std::string& path, FullPath* result) {
  if (path.empty()) return Status::InvalidArgument("an empty path");
  result->path = absolute(path);
  result->fileNamePos = result->path.rfind('/') + 1;
  return Status::OK();
}

bool MemoryFileSystem::pathExists(const std::string& path) {
  if (path.empty()) return false;
  const std::string full = absolute(path);
  return isFolder(full) || findFile(full) != nullptr;
}

FileSystem::PathKind MemoryFileSystem::pathKind(const std::string& path) {
  if (path.empty()) return PathKind::kMissing;
  const std::string full = absolute(path);
  if (isFolder(full)) return PathKind::kFolder;
  if (devices_.count(full)) return PathKind::kOther;
  return findFile(full) ? PathKind::kFile : PathKind::kMissing;
}

Status MemoryFileSystem::resolvePath(const std::string& path, std::string* real) {
  if (!pathExists(path)) return Status::NotFound(path);
  *real = withoutTrailingSeparator(absolute(path));
  return Status::OK();
}

Status MemoryFileSystem::writeStream(const std::string& path, const void* data, size_t n) {
  auto it = devices_.find(absolute(path));
  if (it == devices_.end()) return Status::NotFound(path, "no such device");
  size_t kept = n;
  Status status = begin(Operation::kWrite, path, &kept);
  it->second.append(static_cast<const char*>(data), kept);
  return status;
}

Status MemoryFileSystem::listFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string full = withoutTrailingSeparator(absolute(folder));
  if (!isFolder(full)) return Status::NotFound(folder);
  const std::string prefix = full == "/" ? "/" : full + "/";
  auto direct = [&](const std::string& path) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
  };
  for (const std::string& path : folders_) {
    if (direct(path)) entries->push_back({path.substr(prefix.size()), true, path[prefix.size()] == '.'});
  }
  for (const auto& [path, node] : files_) {
    if (direct(path)) entries->push_back({path.substr(prefix.size()), false, path[prefix.size()] == '.'});
  }
  for (const auto& [path, bytes] : devices_) {
    if (direct(path)) entries->push_back({path.substr(prefix.size()), false, path[prefix.size()] == '.'});
  }
  return Status::OK();
}

// --- Setting up ---------------------------------------------------------------

bool MemoryFileSystem::makeFolder(const std::string& path) {
  const std::string full = withoutTrailingSeparator(absolute(path));
  if (full == "/") return true;
  if (!makeFolder(parentOf(full)) || findFile(full)) return false;
  folders_.insert(full);
  return true;
}

bool MemoryFileSystem::setCurrentFolder(const std::string& path) {
  const std::string full = withoutTrailingSeparator(absolute(path));
  if (!isFolder(full)) return false;
  cwd_ = full == "/" ? "" : full;
  return true;
}

bool MemoryFileSystem::putFile(const std::string& path, const std::string& bytes) {
  const std::string full = absolute(path);
  if (full.back() == '/' || isFolder(full) || !makeFolder(parentOf(full))) return false;
  auto node = newNode();
  if (nodeWrite(*node, 0, bytes.data(), bytes.size()) != bytes.size()) return false;
  files_[full] = node;
  if (recording_) {
    node->durableBlocks = node->blocks;
    node->durableLength = node->length;
    durableFiles_[full] = node;
  }
  return true;
}

bool MemoryFileSystem::overwriteFile(const std::string& path, const std::string& bytes) {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return false;
  nodeSetLength(*node, 0);
  if (nodeWrite(*node, 0, bytes.data(), bytes.size()) != bytes.size()) return false;
  if (recording_) {
    node->durableBlocks = node->blocks;
    node->durableLength = node->length;
  }
  return true;
}

bool MemoryFileSystem::linkFile(const std::string& existing, const std::string& path) {
  std::shared_ptr<Node> node = findFile(absolute(existing));
  const std::string full = absolute(path);
  if (!node || findFile(full) || isFolder(full) || !makeFolder(parentOf(full))) return false;
  files_[full] = node;
  if (recording_) durableFiles_[full] = node;
  return true;
}

bool MemoryFileSystem::getFile(const std::string& path, std::string* bytes) const {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return false;
  bytes->assign(static_cast<size_t>(node->length), '\0');
  nodeRead(*node, 0, bytes->data(), bytes->size());
  return true;
}

std::string MemoryFileSystem::contentKey(const std::string& path) const {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return std::string();
  auto number = [](std::string& key, uint64_t n) {
    for (int i = 0; i < 8; ++i) key += static_cast<char>((n >> (8 * i)) & 0xFF);
  };
  std::string key;
  number(key, node->length);
  for (const auto& [index, block] : node->blocks) {
    if (index * kBlockSize >= node->length) break;
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(kBlockSize, node->length - index * kBlockSize));
    if (std::all_of(block->data(), block->data() + n, [](char c) { return c == 0; })) continue;
    number(key, index);
    key.append(block->data(), n);
  }
  return key;
}

bool MemoryFileSystem::fileLength(const std::string& path, uint64_t* length) const {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return false;
  *length = node->length;
  return true;
}

bool MemoryFileSystem::fileExists(const std::string& path) const {
  return findFile(absolute(path)) != nullptr;
}

std::vector<std::string> MemoryFileSystem::listFiles() const {
  std::vector<std::string> out;
  for (const auto& [path, node] : files_) out.push_back(path);
  return out;
}

void MemoryFileSystem::setReadOnly(const std::string& path, bool readOnly) {
  if (readOnly)
    readOnly_.insert(absolute(path));
  else
    readOnly_.erase(absolute(path));
}

bool MemoryFileSystem::makeDevice(const std::string& path) {
  const std::string full = absolute(path);
  if (full.back() == '/' || isFolder(full) || findFile(full) || !makeFolder(parentOf(full)))
    return false;
  devices_[full];
  return true;
}

std::string MemoryFileSystem::deviceBytes(const std::string& path) const {
  auto it = devices_.find(absolute(path));
  return it == devices_.end() ? std::string() : it->second;
}

// --- Faults and stops -----------------------------------------------------------

void MemoryFileSystem::failAt(Operation operation, uint64_t nth, bool sticky,
                              size_t writtenBeforeFailure) {
  const size_t k = static_cast<size_t>(operation);
  faults_[k] = nth == 0 ? Fault{} : Fault{counts_[k] + nth, sticky, writtenBeforeFailure};
}

void MemoryFileSystem::clearFaults() { faults_.fill(Fault{}); }

void MemoryFileSystem::stopAtStep(uint64_t step, size_t writtenBeforeStop) {
  stopAt_ = step == 0 ? 0 : steps_ + step;
  writtenBeforeStop_ = writtenBeforeStop;
}

// --- Power loss ------------------------------------------------------------------

void MemoryFileSystem::recordChanges() {
  recording_ = true;
  pending_.clear();
  durableFiles_ = files_;
  for (const auto& [path, node] : files_) {
    node->durableBlocks = node->blocks;
    node->durableLength = node->length;
  }
}

std::vector<MemoryFileSystem::PendingChange> MemoryFileSystem::pendingChanges() const {
  std::vector<PendingChange> out;
  for (const Change& c : pending_) {
    PendingChange p;
    switch (c.kind) {
      case Change::kWrite: {
        p.what = "write of " + std::to_string(c.bytes.size()) + " bytes at " +
                 std::to_string(c.position);
        const uint64_t end = c.position + c.bytes.size();
        for (uint64_t b = (c.position / kSectorSize + 1) * kSectorSize; b < end; b += kSectorSize)
          p.cuts.push_back(b - c.position);
        break;
      }
      case Change::kSetLength: p.what = "length " + std::to_string(c.length); break;
      case Change::kCreate: p.what = "creation of " + c.path; break;
      case Change::kReplace: p.what = "replace of " + c.target + " by " + c.path; break;
      case Change::kDelete: p.what = "deletion of " + c.path; break;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::afterPowerLoss(
    const std::vector<Fate>& fates) const {
  auto state = std::make_unique<MemoryFileSystem>();
  state->folders_ = folders_;
  state->cwd_ = cwd_;
  state->capacity_ = capacity_;
  state->nextId_ = nextId_;
  state->replacesOpenFiles_ = replacesOpenFiles_;
  // Each file starts from its durable image; blocks are shared until written.
  std::map<const Node*, std::shared_ptr<Node>> copies;
  auto copyOf = [&](const std::shared_ptr<Node>& node) {
    std::shared_ptr<Node>& copy = copies[node.get()];
    if (!copy) {
      copy = std::make_shared<Node>(&state->used_);
      copy->id = node->id;  // a power loss keeps what each file is
      copy->blocks = node->durableBlocks;
      copy->length = node->durableLength;
      state->used_ += copy->blocks.size() * kBlockSize;
    }
    return copy;
  };
  std::map<std::string, std::shared_ptr<Node>> names;
  for (const auto& [path, node] : durableFiles_) names[path] = copyOf(node);
  for (size_t i = 0; i < pending_.size(); ++i) {
    const Fate fate = i < fates.size() ? fates[i] : Fate{};
    if (fate.kind == Fate::kLost) continue;
    const Change& c = pending_[i];
    switch (c.kind) {
      case Change::kWrite: {
        const size_t n = fate.kind == Fate::kCut
                             ? static_cast<size_t>(std::min<uint64_t>(fate.keptBytes, c.bytes.size()))
                             : c.bytes.size();
        state->nodeWrite(*copyOf(c.node), c.position, c.bytes.data(), n);
        break;
      }
      case Change::kSetLength: state->nodeSetLength(*copyOf(c.node), c.length); break;
      case Change::kCreate: names[c.path] = copyOf(c.node); break;
      case Change::kDelete: names.erase(c.path); break;
      case Change::kReplace:
        names.erase(c.path);
        names[c.target] = copyOf(c.node);
        break;
    }
  }
  state->files_ = std::move(names);
  return state;
}

void MemoryFileSystem::forEachPowerLoss(
    uint64_t limit, uint64_t seed,
    const std::function<void(MemoryFileSystem&, const std::string&)>& visit) const {
  const std::vector<PendingChange> changes = pendingChanges();
  // Choices per change: lost, kept, or cut at one of its boundaries.
  std::vector<uint64_t> radix;
  uint64_t total = 1;
  for (const PendingChange& c : changes) {
    radix.push_back(2 + c.cuts.size());
    total = total > limit ? total : total * radix.back();
  }
  auto fatesOf = [&](const std::vector<uint64_t>& digits) {
    std::vector<Fate> fates(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      if (digits[i] == 1) fates[i].kind = Fate::kKept;
      if (digits[i] >= 2) fates[i] = {Fate::kCut, changes[i].cuts[digits[i] - 2]};
    }
    return fates;
  };
  auto describe = [&](const std::vector<Fate>& fates) {
    std::string text;
    for (size_t i = 0; i < changes.size(); ++i) {
      text += fates[i].kind == Fate::kLost   ? "lost "
              : fates[i].kind == Fate::kKept ? "kept "
                                             : "cut to " + std::to_string(fates[i].keptBytes) + " bytes: ";
      text += changes[i].what + "\n";
    }
    return text.empty() ? std::string("nothing pending\n") : text;
  };
  auto run = [&](const std::vector<uint64_t>& digits) {
    const std::vector<Fate> fates = fatesOf(digits);
    std::unique_ptr<MemoryFileSystem> state = afterPowerLoss(fates);
    visit(*state, describe(fates));
  };
  std::vector<uint64_t> digits(changes.size(), 0);
  if (total <= limit) {
    for (uint64_t n = 0; n < total; ++n) {
      run(digits);
      for (size_t i = 0; i < digits.size() && ++digits[i] == radix[i]; ++i) digits[i] = 0;
    }
    return;
  }
  run(digits);  // everything lost
  std::fill(digits.begin(), digits.end(), 1);
  run(digits);  // everything kept
  std::mt19937_64 random(seed);
  for (uint64_t n = 2; n < limit; ++n) {
    for (size_t i = 0; i < digits.size(); ++i) {
      // Mostly whole changes: cuts are many but matter only at the edges.
      const uint64_t pick = random() % 4;
      digits[i] = pick < 3 || radix[i] == 2 ? pick % 2 : 2 + random() % (radix[i] - 2);
    }
    run(digits);
  }
}

}  // namespace draskel
