// An IMG archive: a data file cut into 2048-byte sectors and a directory
// that names each entry and says in which sectors its data lies.
#ifndef DRASKEL_IMG_IMG_ARCHIVE_H_
#define DRASKEL_IMG_IMG_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace draskel {

inline constexpr uint32_t SECTOR = 2048;
// Directory records hold sector counts in 16 bits.
inline constexpr uint32_t kMaxEntrySectors = 65535;
inline constexpr uint32_t kMaxEntryBytes = kMaxEntrySectors * SECTOR;  // 134,215,680

// n itself when it is a multiple of 2048 (0 included), else the next one.
inline uint64_t roundUpToSector(uint64_t n) { return (n + SECTOR - 1) / SECTOR * SECTOR; }

// CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no final
// inversion) over the name with ASCII a-z upper-cased. The name ends at its
// first zero byte.
uint32_t nameHash(std::string_view name);

struct ImgEntry {
  std::string name;             // at most 23 characters in versions 1-2, 255 in 3-4
  uint32_t hash = 0;            // nameHash(name), kept in step with name
  uint32_t offset = 0;          // first sector of the data
  uint16_t sizeSectors = 0;     // versions 1-2
  uint16_t altSizeSectors = 0;  // versions 1-2: when non-zero it counts instead
  uint32_t byteSize = 0;        // versions 3-4: exact length in bytes
  uint32_t resourceType = 0;    // versions 3-4: carried unchanged
};

class ImgArchive {
 public:
  ImgArchive();
  ~ImgArchive();
  ImgArchive(const ImgArchive&) = delete;
  ImgArchive& operator=(const ImgArchive&) = delete;

  // --- Opening, creating and closing -----------------------------------

  // Closes the current archive, then recognises the version of the file at
  // `path` and loads its directory. Version 1 when a companion ".dir" file
  // (formed from a '.' in the file-name part) opens, version 2 for "VER2",
  // 3 for the magic 0xA94E2A52, 4 for the version-3 layout under another
  // magic. On failure the archive is closed. When a version-3/4 record's
  // sector count is too small for its byte size, `*diagnostic` (if given)
  // receives that byte size in lower-case hexadecimal; otherwise it is left
  // empty.
  bool open(const std::string& path, std::string* diagnostic = nullptr);
  // Closes the current archive and creates an empty one of `version` (1-4)
  // at `path`, replacing existing files. On failure the archive is closed.
  bool create(uint32_t version, const std::string& path);
  // Lets the files go; writes nothing. Keeps version() and fullPath().
  void close();

  bool isOpen() const { return dataFile_ != nullptr; }
  uint32_t version() const { return version_; }
  const std::string& fullPath() const { return fullPath_; }
  // True when `path` names one of the open archive's own files, through
  // whatever spelling or link.
  bool holdsFile(const std::string& path) const;
  // Versions 3-4: the length of the names table.
  uint32_t namesLength() const { return namesLength_; }

  // --- The entry table --------------------------------------------------

  size_t entryCount() const { return entries_.size(); }
  // The lowest index whose name equals `name` ignoring ASCII case, or -1.
  // The name ends at its first zero byte.
  int32_t findEntry(std::string_view name) const;
  // Throws std::out_of_range for an index beyond the table.
  const ImgEntry& entryAt(uint32_t index) const;
  // The file-name part of the full path of `path`, cut to the version's
  // name limit; empty when the path ends in a separator.
  std::string entryNameFromPath(const std::string& path) const;
  // Bytes at the start of the data file that belong to the header area
  // (0xFFFFFFFF when no version is chosen).
  uint64_t headerSize() const;
  // Exact length of the entry's data: byteSize in versions 3-4, whole
  // sectors in versions 1-2.
  uint32_t dataLength(const ImgEntry& entry) const;
  // Length of the sectors that the entry's data takes.
  uint32_t allocatedLength(const ImgEntry& entry) const { return allocatedLength(version_, entry); }
  // The same in an archive of `version`. Inline, with the version passed
  // in, for the loops that run over the whole table on every edit.
  static uint32_t allocatedLength(uint32_t version, const ImgEntry& entry) {
    if (version == 3 || version == 4) return static_cast<uint32_t>(roundUpToSector(entry.byteSize));
    const uint32_t sectors = entry.altSizeSectors != 0 ? entry.altSizeSectors : entry.sizeSectors;
    return sectors * SECTOR;
  }
  // Reads dataLength(entry) bytes into `buffer`; what lies beyond the end
  // of the data file reads as zeros. False on a read error.
  bool readEntryData(const ImgEntry& entry, void* buffer);

  // --- Editing ------------------------------------------------------------
  // Each edit writes its data and then the whole directory before it
  // returns. False when the archive cannot be changed (see isWritable), the
  // index or length is out of range, or a write failed. An edit whose data
  // could not be written leaves the table as it was and writes no
  // directory; one whose directory could not be written puts the table back
  // and tries to write the old directory again.

  // Versions 1-3; a version-4 archive has no directory that can be written.
  bool isWritable() const { return isOpen() && version_ >= 1 && version_ <= 3; }
  // `length` is at most kMaxEntryBytes.
  bool addEntry(const void* data, uint32_t length, std::string_view name);
  bool replaceEntryData(uint32_t index, const void* data, uint32_t length);
  bool renameEntry(uint32_t index, std::string_view name);
  // -1 (what findEntry gives for a missing name) does nothing and succeeds
  // on a writable archive.
  bool removeEntry(int32_t index);

  // --- Useless space and rebuild -----------------------------------------

  // Bytes of the data file past the header area that no entry's sectors
  // cover; 0 when the archive is closed or its length cannot be read.
  uint64_t uselessSpace() const;
  // Writes the archive anew, entries packed in table order behind the
  // header area, into "<fullPath>.DARuziviTmpFile" and puts it in the place
  // of the data file. False on failure; the archive is then either still
  // open and unchanged, or closed.
  bool rebuild();

  // --- Building blocks, public for tests -----------------------------------

  // A sector-aligned byte position where `length` bytes may go: the first
  // large enough hole behind the lowest entry, else the end of the data;
  // never inside the header area or another entry's sectors. The entry at
  // `index` (or none for -1) counts as free.
  uint64_t findFreeSpace(int32_t index, uint32_t length) const;
  // Cuts the data file to the end of the data, moves entries that the
  // header area covers, and writes the header and directory to `target`
  // (the data file when null). False when a write failed or the archive is
  // not writable.
  bool writeDirectory(File* target = nullptr);

  // Rebuild puts its files in place through this; tests make it fail.
  using ReplaceFileFunction = std::function<bool(const std::string& from, const std::string& to)>;
  void setReplaceFileForTesting(ReplaceFileFunction replace);

 private:
  // Light view of one entry for allocation and accounting.
  struct Span {
    uint32_t offset;   // first sector
    uint32_t sectors;  // allocatedLength / SECTOR
  };

  // Spans in order of position, as entriesByOffset gives them.
  class SpanList {
   public:
    explicit SpanList(size_t capacity) : items_(std::make_unique_for_overwrite<Span[]>(capacity)) {}
    Span* data() { return items_.get(); }
    const Span* begin() const { return items_.get(); }
    const Span* end() const { return items_.get() + size_; }
    const Span& operator[](size_t i) const { return items_[i]; }
    const Span& back() const { return items_[size_ - 1]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void setSize(size_t size) { size_ = size; }

   private:
    std::unique_ptr<Span[]> items_;  // not zeroed: filled before it is read
    size_t size_ = 0;
  };

  SpanList entriesByOffset(int32_t excluded) const;
  bool relocateEntriesUnderHeader(File* file);
  bool writeEntryRecords(File* file);
  bool writeTrailerMark(File* file);

  bool openFiles(const std::string& path, std::string* diagnostic);
  bool readVersion1Directory();
  bool readVersion2Directory(uint64_t fileLength);
  bool readVersion3Directory(uint64_t fileLength, std::string* diagnostic);
  bool createFiles(const std::string& path);
  // The name as this version stores it: up to its first zero byte, cut to
  // 23 or 255 characters.
  std::string storedName(std::string_view name) const;
  // One pass over the table: the byte where the data file ends after the
  // size step, and whether any entry starts inside the header area.
  struct Layout {
    uint64_t dataEnd;
    bool entryUnderHeader;
  };
  Layout layout() const;
  bool writeDirectoryTo(File* target, File* dirTarget, bool sizeStep);
  bool writeHeaderAndRecords(File* target, File* dirTarget);
  bool writeEntryData(uint64_t position, const void* data, uint32_t length);
  // Writes the directory after an edit, keeping `keep` (the old place of
  // replaced or removed data) out of reach of entries that it moves. On
  // failure undoes the edit and writes the old directory back as well as it
  // can; entries that were moved keep their new places, which hold their
  // data, while their old ones may already be overwritten.
  bool commitEdit(const std::function<void()>& undo, const std::vector<Span>& keep = {});
  bool copyEntriesInto(File* temp);

  std::vector<ImgEntry> entries_;
  std::unique_ptr<File> dataFile_;
  std::unique_ptr<File> dirFile_;
  std::string fullPath_;
  std::string companionPath_;  // version 1 only
  uint32_t namesLength_ = 0;
  uint32_t version_ = 0;
  // Space that allocation must leave alone while an edit is committed, so
  // that undoing the edit finds its old data intact.
  std::vector<Span> reserved_;
  ReplaceFileFunction replaceFile_;
};

}  // namespace draskel

#endif  // DRASKEL_IMG_IMG_ARCHIVE_H_
