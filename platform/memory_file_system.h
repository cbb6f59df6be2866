// A file system held in memory, with POSIX-style paths, for tests and
// fuzzers that must not touch the real one. Beyond the FileSystem
// interface it can make chosen operations fail, stop the process at any
// step (a kill), and give the files as a power loss at any instant could
// leave them.
//
// Power loss follows a strict POSIX disk: a file's data and length are
// durable only once the file is synced, and creations, replaces and
// deletions only once their folder is synced. Each change made since may be
// lost or kept, independently of the others, and a write that is kept may be
// cut at any 512-byte boundary of the file; changes that are kept land in
// the order they were made.
#ifndef DRASKEL_PLATFORM_MEMORY_FILE_SYSTEM_H_
#define DRASKEL_PLATFORM_MEMORY_FILE_SYSTEM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace draskel {

class MemoryFileSystem final : public FileSystem {
 public:
  // Files store their bytes in blocks; a block never written reads as zeros
  // and takes no room. Writes that need a new block beyond the capacity
  // fail after writing what fits, as on a full disk.
  static constexpr uint64_t kBlockSize = 4096;
  static constexpr uint64_t kDefaultCapacity = uint64_t{1} << 30;
  // The unit a power loss may cut a write at.
  static constexpr uint64_t kSectorSize = 512;

  // The operations that can be made to fail, and that are counted.
  enum class Operation {
    kWrite,      // File::write
    kSetLength,  // File::setLength
    kSync,       // File::sync and syncFolderOf
    kReplace,    // replaceFile
    kDelete,     // deleteFile
    kCreate,     // openFile in Mode::kCreateReadWrite
    kCount_,
  };

  // An empty file system: only the root folder "/", which is also the
  // current folder.
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // --- FileSystem ---
  Status openFile(const std::string& path, Mode mode, std::unique_ptr<File>* file) override;
  Status deleteFile(const std::string& path) override;
  Status replaceFile(const std::string& from, const std::string& to) override;
  Status renameNew(const std::string& from, const std::string& to) override;
  bool replacesOpenFiles() const override { return replacesOpenFiles_; }
  Status syncFolderOf(const std::string& path) override;
  Status resolveFullPath(const std::string& path, FullPath* result) override;
  bool pathExists(const std::string& path) override;
  PathKind pathKind(const std::string& path) override;
  PathKind nameKind(const std::string& path) override { return pathKind(path); }
  // No links here: every path names the file itself.
  Status resolvePath(const std::string& path, std::string* real) override;
  Status writeStream(const std::string& path, const void* data, size_t n) override;
  bool isPathSeparator(char c) const override { return c == '/'; }
  Status listFolder(const std::string& folder, std::vector<FolderEntry>* entries) override;

  // --- Setting up and looking: never counted, never failing, durable ---
  // Folders are made with their parents; false when a file is in the way.
  bool makeFolder(const std::string& path);
  bool setCurrentFolder(const std::string& path);
  // Creates or replaces a file with `bytes`, making its folder if needed.
  bool putFile(const std::string& path, const std::string& bytes);
  // Writes `bytes` over the whole file in place, as a copy onto an existing
  // file does: the file keeps its identity.
  bool overwriteFile(const std::string& path, const std::string& bytes);
  // A second name (a hard link) for the file at `existing`.
  bool linkFile(const std::string& existing, const std::string& path);
  // As on Windows: a file that is open cannot be replaced.
  void setReplacesOpenFiles(bool replaces) { replacesOpenFiles_ = replaces; }
  // The whole file; false when there is none. Beware of huge sparse files.
  bool getFile(const std::string& path, std::string* bytes) const;
  // Bytes equal for two files exactly when their contents are, without the
  // runs of zeros a huge sparse file holds: the length, then each block
  // that is not all zeros with its number. Empty when there is no file.
  std::string contentKey(const std::string& path) const;
  bool fileLength(const std::string& path, uint64_t* length) const;
  bool fileExists(const std::string& path) const;
  // Paths of every file, sorted.
  std::vector<std::string> listFiles() const;
  // Files that may be read but not written: opening them for writing fails
  // as the system refuses a file of another user or on read-only media.
  void setReadOnly(const std::string& path, bool readOnly);
  // A device at `path` (no regular file): writeStream collects what is
  // written to it, deviceBytes gives it back.
  bool makeDevice(const std::string& path);
  std::string deviceBytes(const std::string& path) const;
  void setCapacity(uint64_t bytes) { capacity_ = bytes; }
  uint64_t usedBytes() const { return used_; }

  // --- Faults ---
  // The `nth` operation of that kind from now on (1 for the next) fails;
  // with `sticky` every later one fails too, as on a disk that has gone
  // bad. The first failing write first writes `writtenBeforeFailure` bytes
  // (at most all but one of its bytes), as a write cut short does; later
  // ones under a sticky fault write nothing.
  void failAt(Operation operation, uint64_t nth, bool sticky = false,
              size_t writtenBeforeFailure = 0);
  void clearFaults();
  // Operations of that kind so far, the failed ones included.
  uint64_t operationCount(Operation operation) const {
    return counts_[static_cast<size_t>(operation)];
  }

  // --- A process stopped at any step (a kill) ---
  // Every operation that can change the files or make them durable is a
  // step: writes, length changes, syncs, creations, replaces, deletions.
  uint64_t stepCount() const { return steps_; }
  // The process stops at step `step` from now on (1 for the next): that
  // step and every later one fail and change nothing, except that a write
  // stopped part-way first writes `writtenBeforeStop` bytes. Reads go on.
  void stopAtStep(uint64_t step, size_t writtenBeforeStop = 0);
  bool stopped() const { return stopped_; }

  // --- Power loss ---
  // Keeps, from now on, what each change replaced until it is durable, so
  // that power-loss states can be formed. Costs a copy of what is written.
  void recordChanges();
  // One change that a power loss may lose: what it is and, for writes, the
  // file positions where it may be cut.
  struct PendingChange {
    std::string what;              // "write 4096 bytes at 2048 of /a.img", for messages
    std::vector<uint64_t> cuts;    // bytes of the write that a cut keeps: 512-byte boundaries
  };
  std::vector<PendingChange> pendingChanges() const;
  // What becomes of each pending change: lost, kept whole, or (a write) kept
  // up to one of its cuts.
  struct Fate {
    enum Kind { kLost, kKept, kCut } kind = kLost;
    uint64_t keptBytes = 0;  // for kCut
  };
  // A new file system holding the files as a power loss with these fates
  // would leave them (one fate per pending change), all of it durable, and
  // nothing pending, no faults and no stop.
  std::unique_ptr<MemoryFileSystem> afterPowerLoss(const std::vector<Fate>& fates) const;
  // Every power-loss state of the pending changes when there are at most
  // `limit`; else `limit` of them chosen from `seed`, always with the one
  // that loses everything and the one that keeps everything.
  void forEachPowerLoss(uint64_t limit, uint64_t seed,
                        const std::function<void(MemoryFileSystem& state,
                                                 const std::string& description)>& visit) const;

 private:
  class MemoryFile;
  struct Node;
  using Block = std::array<char, kBlockSize>;
  using Blocks = std::map<uint64_t, std::shared_ptr<Block>>;
  struct Change;

  std::string absolute(const std::string& path) const;
  bool isFolder(const std::string& path) const;
  std::shared_ptr<Node> findFile(const std::string& path) const;
  std::shared_ptr<Node> newNode();
  Status moveFile(const std::string& from, const std::string& to, bool mayReplace);
  // Counts the operation; a failure when it is to fail (faults or a stop).
  // A write that is to be cut short learns how many bytes it keeps.
  Status begin(Operation operation, const std::string& path, size_t* keptBytes = nullptr);
  void logChange(Change change);
  void syncNode(const std::shared_ptr<Node>& node);
  size_t nodeWrite(Node& node, uint64_t position, const char* in, size_t n);
  void nodeSetLength(Node& node, uint64_t length);
  size_t nodeRead(const Node& node, uint64_t position, char* out, size_t n) const;

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> folders_{"/"};
  std::map<std::string, std::string> devices_;
  std::set<std::string> readOnly_;
  std::string cwd_;  // empty for the root
  uint64_t capacity_ = kDefaultCapacity;
  uint64_t used_ = 0;
  uint64_t nextId_ = 1;
  bool replacesOpenFiles_ = true;
  struct Fault {
    uint64_t at = 0;  // the count at which the operation fails; 0: none
    bool sticky = false;
    size_t writtenBeforeFailure = 0;
  };
  std::array<uint64_t, static_cast<size_t>(Operation::kCount_)> counts_{};
  std::array<Fault, static_cast<size_t>(Operation::kCount_)> faults_{};
  uint64_t steps_ = 0;
  uint64_t stopAt_ = 0;  // 0: never
  size_t writtenBeforeStop_ = 0;
  bool stopped_ = false;
  // Power loss: the durable names, and the changes made since.
  bool recording_ = false;
  std::map<std::string, std::shared_ptr<Node>> durableFiles_;
  std::vector<Change> pending_;
};

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_MEMORY_FILE_SYSTEM_H_
