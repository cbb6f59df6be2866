// Binary files with explicit 64-bit positions. Every operation reports
// failure; callers decide what a failure means.
#ifndef DRASKEL_PLATFORM_FILE_H_
#define DRASKEL_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace draskel {

class File {
 public:
  enum class Mode {
    kRead,             // an existing file, reading only
    kReadWrite,        // an existing file, reading and writing ("rb+")
    kCreateReadWrite,  // created, or emptied if it exists ("wb+")
  };

  // Null when the file cannot be opened or created, or when the path names
  // a folder.
  static std::unique_ptr<File> open(const std::string& path, Mode mode);

  ~File();  // closes the file if close() was not called
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The position of the next read or write; seeking past the end is allowed.
  void seek(uint64_t position) { position_ = position; }
  uint64_t tell() const { return position_; }

  // Reads up to `n` bytes at the position and advances it. Fewer bytes arrive
  // only at the end of the file or on an error; `*done` tells how many came.
  // False on an error.
  bool read(void* buffer, size_t n, size_t* done);
  // Writes `n` bytes at the position and advances it. False when not all of
  // them could be written; `*done`, if given, tells how many were.
  bool write(const void* buffer, size_t n, size_t* done = nullptr);

  bool readAt(uint64_t position, void* buffer, size_t n, size_t* done) {
    seek(position);
    return read(buffer, n, done);
  }
  bool writeAt(uint64_t position, const void* buffer, size_t n) {
    seek(position);
    return write(buffer, n);
  }

  // Copies up to `n` bytes at `source` of `from` to `destination` of this
  // file inside the system, without passing them through the process's
  // memory. Returns how many were copied: fewer at the end of `from` or on
  // an error, none where the system has no such copy; callers go on with
  // read and write. The two may be one file when the runs do not overlap.
  // Positions stay as they are.
  uint64_t copyInSystem(File& from, uint64_t source, uint64_t destination, uint64_t n);

  bool size(uint64_t* length) const;
  // Cuts the file, or extends it with zero bytes. The position stays.
  bool setLength(uint64_t length);
  // Hands written data to the system (nothing is buffered in this class).
  bool flush();
  // Makes written data and the file's length durable on the device.
  bool sync();
  // True when `path` names this very file (through any link or spelling).
  bool isSameFileAs(const std::string& path) const;
  // Closes the file; false when the system reports an error on closing.
  bool close();

 private:
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
  uint64_t position_ = 0;
  bool open_ = true;
};

bool deleteFile(const std::string& path);
// Puts `from` in the place of `to` in one step: at every instant `to` names
// either the old file or the new one. The new name is made durable by
// syncFolderOf, so that two replaces can follow each other directly.
bool replaceFile(const std::string& from, const std::string& to);
// Makes the names in the folder that holds `path` durable on the device
// (renames, creations and deletions in it). False when it could not.
bool syncFolderOf(const std::string& path);

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_FILE_H_
