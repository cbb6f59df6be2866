// The platform layer over a file system held in memory, with POSIX-style
// paths. Tests and fuzzers link it instead of the real one, so that any
// path a command line names stays inside the process.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/file.h"
#include "platform/memory_fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/slash_path.h"

namespace draskel {

namespace {

using memfs::kBlockSize;
using memfs::Operation;

// Beyond this a length counts as unrepresentable, as off_t limits it.
constexpr uint64_t kMaxLength = uint64_t{1} << 62;

// Declared early because OpenFile and State point to nodes, while Node's own methods need state().
struct Node;

// A failure to inject into one kind of operation. A sticky fault also fails the operations after
// number `at`; otherwise that one alone fails.
struct Fault {
  uint64_t at = 0;  // the count at which the operation fails; 0: none
  bool sticky = false;
  // Bytes a failing write still stores, which imitates a write cut short.
  size_t writtenBeforeFailure = 0;
};

// What a handle number stands for. The shared pointer keeps the node alive after its name is
// deleted or replaced, so the open file goes on with the old contents.
struct OpenFile {
  std::shared_ptr<Node> node;
  bool writable = false;
};

// The whole file system behind the free functions and File. Files and folders are keyed by
// absolute path without a trailing separator; the root is "/".
struct State {
  std::map<std::string, std::shared_ptr<Node>> files;
  std::set<std::string> folders{"/"};
  std::string cwd;  // empty for the root
  std::map<intptr_t, OpenFile> handles;
  // Not rewound by reset(), so a File left over from before cannot reach a file opened later under
  // the same number.
  intptr_t nextHandle = 1;
  uint64_t capacity = memfs::kDefaultCapacity;
  // Counted in whole blocks: a single byte in a fresh block costs kBlockSize.
  uint64_t used = 0;
  std::array<uint64_t, static_cast<size_t>(Operation::kCount_)> counts{};
  std::array<Fault, static_cast<size_t>(Operation::kCount_)> faults{};
};

State& state() {
  static State* s = new State;  // never destroyed: files may outlive statics
  return *s;
}

// A file's contents in sparse blocks. Writing past the end leaves a hole without blocks, which
// costs no capacity.
struct Node {
  uint64_t length = 0;
  std::map<uint64_t, std::unique_ptr<char[]>> blocks;  // by block number

  // Runs when the name and the last handle are both gone, so a deleted file that is still open
  // keeps its share of the capacity.
  ~Node() { state().used -= blocks.size() * kBlockSize; }

  // Bytes at `position`; what no block holds reads as zeros.
  size_t read(uint64_t position, char* out, size_t n) const {
    // Also keeps `length - position` below from wrapping around.
    if (position >= length) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, length - position));
    size_t done = 0;
    while (done < n) {
      const uint64_t at = position + done;
      const uint64_t block = at / kBlockSize, within = at % kBlockSize;
      // A piece ends with its block or with the run, whichever comes first, so each turn touches
      // one block.
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, kBlockSize - within));
      auto it = blocks.find(block);
      if (it == blocks.end())
        std::memset(out + done, 0, piece);
      else
        std::memcpy(out + done, it->second.get() + within, piece);
      done += piece;
    }
    return n;
  }

  // Writes what the capacity allows; the count of bytes written.
  size_t write(uint64_t position, const char* in, size_t n) {
    State& s = state();
    size_t done = 0;
    while (done < n) {
      const uint64_t at = position + done;
      const uint64_t block = at / kBlockSize, within = at % kBlockSize;
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, kBlockSize - within));
      auto it = blocks.find(block);
      if (it == blocks.end()) {
        // Checked before the block is made: a full disk ends the write here with the earlier
        // pieces kept. Writing into a block that exists needs no room.
        if (s.used + kBlockSize > s.capacity) break;
        auto fresh = std::make_unique<char[]>(kBlockSize);
        std::memset(fresh.get(), 0, kBlockSize);
        it = blocks.emplace(block, std::move(fresh)).first;
        s.used += kBlockSize;
      }
      std::memcpy(it->second.get() + within, in + done, piece);
      done += piece;
    }
    length = std::max<uint64_t>(length, position + done);
    return done;
  }

  void setLength(uint64_t newLength) {
    if (newLength < length) {
      // Rounds up, so the block in which the new end falls is kept. If blocks had 100 bytes, a cut
      // to 250 or to 300 would drop blocks from 3 on, and a cut to 0 all of them.
      const uint64_t firstGone = (newLength + kBlockSize - 1) / kBlockSize;
      auto from = blocks.lower_bound(firstGone);
      // Must come before the erase, which invalidates `from`.
      state().used -= std::distance(from, blocks.end()) * kBlockSize;
      blocks.erase(from, blocks.end());
      // The kept part of the last block must read as zeros if it grows again.
      if (newLength % kBlockSize != 0) {
        // In the example of 250, bytes 50 to 99 of block 2 are cleared. A missing block reads as
        // zeros already.
        auto it = blocks.find(newLength / kBlockSize);
        if (it != blocks.end())
          std::memset(it->second.get() + newLength % kBlockSize, 0,
                      kBlockSize - newLength % kBlockSize);
      }
    }
    // Growing makes no blocks, so it takes no capacity.
    length = newLength;
  }
};

// Counts the operation; true when it is to fail.
bool failsNow(Operation operation, Fault* fault = nullptr) {
  State& s = state();
  const size_t k = static_cast<size_t>(operation);
  // Counted before the test, so the first operation is number 1 and an `at` of 0 is free to mean
  // no fault.
  const uint64_t count = ++s.counts[k];
  const Fault& f = s.faults[k];
  const bool fails = f.at != 0 && (count == f.at || (f.sticky && count > f.at));
  if (fails && fault) {
    *fault = f;
    // With a sticky fault at 5 that lets 3 bytes through, write 5 stores up to 3 bytes and fails,
    // and write 6 fails with none.
    if (count != f.at) fault->writtenBeforeFailure = 0;  // only the first is cut short
  }
  return fails;
}

// The absolute form of `path`, "." and ".." resolved by text; a trailing
// separator is kept.
std::string absolute(const std::string& path) {
  std::string whole = path.empty() || path[0] != '/' ? state().cwd + "/" + path : path;
  return resolveDots(whole, !path.empty() && path.back() == '/');
}

// Needs an absolute path, in which a slash is sure to be found. "/a/b" gives "/a"; "/a" gives "/",
// where cutting at the slash would leave nothing.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Accepts a trailing separator, which the names in the folder set do not have.
bool isFolder(const std::string& path) {
  const std::string p =
      path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  return state().folders.count(p) != 0;
}

// The node a path names, or null.
std::shared_ptr<Node> findFile(const std::string& path) {
  // A trailing separator asks for a folder, so "/a/" does not find the file "/a".
  if (path.empty() || path.back() == '/') return nullptr;
  auto it = state().files.find(path);
  return it == state().files.end() ? nullptr : it->second;
}

// Null once the handle is erased. Until then the pointer holds, since opening other files does not
// move map entries.
OpenFile* openFile(intptr_t handle) {
  auto it = state().handles.find(handle);
  return it == state().handles.end() ? nullptr : &it->second;
}

}  // namespace

// --- file.h -----------------------------------------------------------------

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
  if (path.empty()) return nullptr;
  State& s = state();
  const std::string full = absolute(path);
  std::shared_ptr<Node> node = findFile(full);
  if (mode == Mode::kCreateReadWrite) {
    // Counted before the path is checked, so a create refused for its path counts too. An injected
    // failure leaves an existing file with its contents.
    if (failsNow(Operation::kCreate)) return nullptr;
    if (full.back() == '/' || isFolder(full) || !isFolder(parentOf(full))) return nullptr;
    if (node) {
      // Emptied in place: handles already open on this file see it shrink.
      node->setLength(0);
    } else {
      node = std::make_shared<Node>();
      s.files[full] = node;
    }
  } else if (!node) {
    return nullptr;
  }
  const intptr_t handle = s.nextHandle++;
  s.handles[handle] = OpenFile{node, mode != Mode::kRead};
  // The constructor is private, out of make_unique's reach.
  return std::unique_ptr<File>(new File(handle));
}

File::~File() {
  if (open_) state().handles.erase(handle_);
}

// Reading at or past the end succeeds with `*done` at 0. Reads are not counted as operations.
bool File::read(void* buffer, size_t n, size_t* done) {
  OpenFile* f = openFile(handle_);
  *done = 0;
  if (!f || !open_) return false;
  *done = f->node->read(position_, static_cast<char*>(buffer), n);
  position_ += *done;
  return true;
}

bool File::write(const void* buffer, size_t n, size_t* done) {
  OpenFile* f = openFile(handle_);
  if (done) *done = 0;
  if (!f || !open_ || !f->writable) return false;
  // An empty write is not counted, so it cannot use up a fault, and below `n - 1` cannot wrap
  // around.
  if (n == 0) return true;
  // Subtracts because `position_ + n` could overflow.
  if (position_ > kMaxLength || n > kMaxLength - position_) return false;
  Fault fault;
  size_t wanted = n;
  const bool fails = failsNow(Operation::kWrite, &fault);
  // A failing write stays at least one byte short, whatever the fault allows: 10 bytes with 10 let
  // through store 9.
  if (fails) wanted = std::min(fault.writtenBeforeFailure, n - 1);
  const size_t put = f->node->write(position_, static_cast<const char*>(buffer), wanted);
  // Moves past what was stored even when the write fails, in step with `*done`.
  position_ += put;
  if (done) *done = put;
  // Without a fault, `put` still falls short when the capacity runs out.
  return !fails && put == n;
}

// Nothing is copied inside this system: every byte goes through read and
// write, where faults can be injected.
uint64_t File::copyInSystem(File&, uint64_t, uint64_t, uint64_t) { return 0; }

bool File::size(uint64_t* length) const {
  OpenFile* f = openFile(handle_);
  if (!f || !open_) return false;
  *length = f->node->length;
  return true;
}

bool File::setLength(uint64_t length) {
  OpenFile* f = openFile(handle_);
  if (!f || !open_ || !f->writable || length > kMaxLength) return false;
  // Comes after the checks, so refused calls are not counted, and before the change, so a fault
  // leaves the length as it was.
  if (failsNow(Operation::kSetLength)) return false;
  f->node->setLength(length);
  return true;
}

bool File::flush() { return open_; }

// With no device beneath, a sync serves to be counted and to fail on request.
bool File::sync() {
  if (!open_ || !openFile(handle_)) return false;
  return !failsNow(Operation::kSync);
}

// Compares nodes, not names: once the path is replaced, a handle on the old file no longer matches
// it.
bool File::isSameFileAs(const std::string& path) const {
  OpenFile* f = openFile(handle_);
  return f && open_ && f->node == findFile(absolute(path));
}

// Closing again succeeds and does nothing; the cleared flag also keeps the destructor from erasing
// the handle twice.
bool File::close() {
  if (!open_) return true;
  open_ = false;
  state().handles.erase(handle_);
  return true;
}

// Takes away the name alone; open handles keep the node.
bool deleteFile(const std::string& path) {
  if (failsNow(Operation::kDelete)) return false;
  return state().files.erase(absolute(path)) != 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  // A fault strikes before any name changes, so both files stay as they were.
  if (failsNow(Operation::kReplace)) return false;
  State& s = state();
  const std::string source = absolute(from), target = absolute(to);
  std::shared_ptr<Node> node = findFile(source);
  if (!node || target.back() == '/' || isFolder(target) || !isFolder(parentOf(target)))
    return false;
  // The old name goes first: if both paths are the same, erasing after the assignment would lose
  // the file.
  s.files.erase(source);
  s.files[target] = std::move(node);
  return true;
}

bool syncFolderOf(const std::string&) { return true; }

// --- path.h -----------------------------------------------------------------

bool isPathSeparator(char c) { return c == '/'; }

bool resolveFullPath(const std::string& path, FullPath* result) {
  if (path.empty()) return false;
  result->path = absolute(path);
  // "/a/b" gives 3, where "b" begins. "/a/" also gives 3, which is the path's length and so means
  // no file name.
  result->fileNamePos = result->path.rfind('/') + 1;
  return true;
}

bool pathExists(const std::string& path) {
  if (path.empty()) return false;
  const std::string full = absolute(path);
  return isFolder(full) || findFile(full) != nullptr;
}

// --- process.h --------------------------------------------------------------

// No programs run inside the memory file system.
int runProcess(const std::vector<std::string>&, const ProcessOptions&) { return -1; }

void useBinaryStandardInput() {}

std::string programPath() { return std::string(); }

// --- memory_fs.h ------------------------------------------------------------

namespace memfs {

// Handles and `used` are left alone: a file still open keeps its node, whose blocks stay counted
// until the handle goes.
void reset() {
  State& s = state();
  s.files.clear();
  s.folders = {"/"};
  s.cwd.clear();
  s.capacity = kDefaultCapacity;
  s.counts.fill(0);
  s.faults.fill(Fault{});
}

bool makeFolder(const std::string& path) {
  std::string full = absolute(path);
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full == "/") return true;
  // Recursion makes missing parents from the root down. A file in the way fails the call, and the
  // parents made before it stay.
  if (!makeFolder(parentOf(full)) || findFile(full)) return false;
  state().folders.insert(full);
  return true;
}

bool setCurrentFolder(const std::string& path) {
  std::string full = absolute(path);
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  if (!isFolder(full)) return false;
  // The root is stored as empty because absolute() puts a slash between this and the name.
  state().cwd = full == "/" ? "" : full;
  return true;
}

bool putFile(const std::string& path, const std::string& bytes) {
  const std::string full = absolute(path);
  if (full.back() == '/' || isFolder(full) || !makeFolder(parentOf(full))) return false;
  // A fresh node, so handles on a former file of this name keep its contents. The former file
  // stays counted during the write, so both must fit in the capacity.
  auto node = std::make_shared<Node>();
  if (node->write(0, bytes.data(), bytes.size()) != bytes.size()) return false;
  state().files[full] = std::move(node);
  return true;
}

bool getFile(const std::string& path, std::string* bytes) {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return false;
  // Takes memory for the full length, holes included.
  bytes->assign(static_cast<size_t>(node->length), '\0');
  node->read(0, bytes->data(), bytes->size());
  return true;
}

bool fileLength(const std::string& path, uint64_t* length) {
  std::shared_ptr<Node> node = findFile(absolute(path));
  if (!node) return false;
  *length = node->length;
  return true;
}

bool fileExists(const std::string& path) { return findFile(absolute(path)) != nullptr; }

std::vector<std::string> listFiles() {
  std::vector<std::string> out;
  for (const auto& [path, node] : state().files) out.push_back(path);
  return out;
}

// A capacity below what is in use drops nothing; it only stops new blocks.
void setCapacity(uint64_t bytes) { state().capacity = bytes; }

uint64_t usedBytes() { return state().used; }

// `nth` counts from now: after 7 writes, an `nth` of 2 picks write 9. Zero removes the fault, and
// a new fault replaces the operation's former one.
void failAt(Operation operation, uint64_t nth, bool sticky, size_t writtenBeforeFailure) {
  State& s = state();
  const size_t k = static_cast<size_t>(operation);
  s.faults[k] = nth == 0 ? Fault{} : Fault{s.counts[k] + nth, sticky, writtenBeforeFailure};
}

void clearFaults() { state().faults.fill(Fault{}); }

// Counts failed operations too, and clearFaults() leaves the count as it is.
uint64_t operationCount(Operation operation) {
  return state().counts[static_cast<size_t>(operation)];
}

}  // namespace memfs

}  // namespace draskel
