// Control of the in-memory platform (memory.cc), for tests and fuzzers that
// must not touch the real file system: its files, its current folder, its
// capacity, and failures injected into chosen operations.
#ifndef DRASKEL_PLATFORM_MEMORY_FS_H_
#define DRASKEL_PLATFORM_MEMORY_FS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace draskel::memfs {

// An empty file system: only the root folder "/", which is also the current
// folder; no faults, the default capacity, all operation counts 0. Handles
// still open on old files keep working on files that no name reaches.
void reset();

// Folders are made with their parents; false when a file is in the way.
bool makeFolder(const std::string& path);
bool setCurrentFolder(const std::string& path);

// Creates or replaces a file with `bytes`, making its folder if needed.
// Not counted as an operation, never made to fail.
bool putFile(const std::string& path, const std::string& bytes);
// The whole file; false when there is none. Beware of huge sparse files.
bool getFile(const std::string& path, std::string* bytes);
bool fileLength(const std::string& path, uint64_t* length);
bool fileExists(const std::string& path);
// Paths of every file, sorted.
std::vector<std::string> listFiles();

// Files store their bytes in 4096-byte blocks; a block that was never
// written reads as zeros and takes no room. Writes that need a new block
// beyond the capacity fail after writing what fits, as on a full disk.
inline constexpr uint64_t kBlockSize = 4096;
inline constexpr uint64_t kDefaultCapacity = uint64_t{1} << 30;
void setCapacity(uint64_t bytes);
uint64_t usedBytes();

// The operations that can be made to fail, and that are counted.
enum class Operation {
  kWrite,      // File::write (and writeAt)
  kSetLength,  // File::setLength
  kSync,       // File::sync
  kReplace,    // replaceFile
  kDelete,     // deleteFile
  kCreate,     // File::open in Mode::kCreateReadWrite
  kCount_,
};

// The `nth` operation of that kind from now on (1 for the next) fails;
// with `sticky` every later one fails too, as on a disk that has gone bad.
// The first failing write first writes `writtenBeforeFailure` bytes (at
// most all but one of its bytes), as a write cut short does; later ones
// under a sticky fault write nothing.
void failAt(Operation operation, uint64_t nth, bool sticky = false,
            size_t writtenBeforeFailure = 0);
void clearFaults();
// Operations of that kind since the last reset(), the failed ones included.
uint64_t operationCount(Operation operation);

}  // namespace draskel::memfs

#endif  // DRASKEL_PLATFORM_MEMORY_FS_H_
