// One codec per directory layout: what the header area of a table takes,
// how a directory is read, and how it is written, described as a list of
// writes that one writer (ImgArchive) applies. Everything else about an
// archive (the table, allocation, edits, rebuild) is the same for every
// version.
#ifndef DRASKEL_IMG_DIRECTORY_CODEC_H_
#define DRASKEL_IMG_DIRECTORY_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "img/archive_as_read.h"
#include "img/archive_write.h"
#include "img/img_entry.h"
#include "platform/file_system.h"

namespace draskel {

// A directory as the files receive it: the writes in order, then the
// companion's new length where it has one.
struct DirectoryWrites {
  std::vector<FileWrite> writes;
  std::optional<uint64_t> companionLength;
};

// What an edit changed in the table since the directory was last written,
// so that only the bytes that differ are written again.
struct TableChange {
  enum class Kind {
    kWhole,     // anything: the whole directory
    kRecord,    // the sizes or place of entry `index`
    kRenamed,   // the name of entry `index`
    kAppended,  // one entry added at the end
    kRemoved,   // the entry at `index` taken out, the rest closed up
  };
  Kind kind = Kind::kWhole;
  size_t index = 0;
};

class DirectoryCodec {
 public:
  virtual ~DirectoryCodec() = default;

  virtual uint32_t version() const = 0;
  virtual SizeUnit sizeUnit() const = 0;
  // The longest name a record holds.
  virtual size_t nameLimit() const = 0;
  // Version 1 keeps its records in a companion file.
  virtual bool hasCompanion() const { return false; }
  // False for a layout that is read but never written.
  virtual bool writable() const { return true; }
  // Bytes at the start of the data file that belong to the header area, for
  // `count` entries whose names take `namesLength` bytes with their zero
  // bytes.
  virtual uint64_t headerSize(uint64_t count, uint64_t namesLength) const = 0;
  // Whether the directory of such a table can be written at all.
  virtual bool fits(uint64_t count, uint64_t namesLength) const = 0;

  // Appends the directory's entries to `entries` (empty on entry) and sets
  // `namesLength`. Never allocates more than the files hold.
  virtual Status read(File& data, File* companion, std::vector<ImgEntry>* entries,
                      uint32_t* namesLength) const = 0;
  // Reads the directory again as the files hold it, for a check: fills
  // `read`'s records, header size and directory lengths. Tolerates what
  // read() refuses where it can; never allocates more than the files hold.
  virtual Status inspect(File& data, File* companion, ArchiveAsRead* read) const = 0;
  // The writes that put the whole directory of the table into the files.
  virtual Status describe(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                          DirectoryWrites* writes) const = 0;
  // The writes that bring a directory written before `change` to the table
  // now: the files then hold exactly what describe() would have put there.
  virtual Status describeChange(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                                const TableChange& change, DirectoryWrites* writes) const = 0;
};

// The codec of `version`, or null outside 1-4.
const DirectoryCodec* codecFor(uint32_t version);

// Reads the file's length and its first `size` bytes; a file shorter than
// that gives "the header is cut short".
Status readHeaderBytes(File& data, char* bytes, size_t size, uint64_t* fileLength);

// The sum of (name length + 1) over the table: what names take in the
// layouts that store them one after another.
uint64_t namesLengthOf(const std::vector<ImgEntry>& entries);

}  // namespace draskel

#endif  // DRASKEL_IMG_DIRECTORY_CODEC_H_
