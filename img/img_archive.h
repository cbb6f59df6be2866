// An IMG archive: a data file cut into 2048-byte sectors and a directory
// that names each entry and says in which sectors its data lies.
//
// The words used here and in the rest of the engine:
//   entry         one named piece of data: a record of the directory and the
//                 sectors of the data file that hold its data.
//   directory     the records of all entries, in table order, with what the
//                 layout puts around them (see directory_codec.h).
//   header area   the bytes at the start of the data file that the
//                 directory takes (versions 2-4) or that the trailer mark
//                 takes (version 1); no entry's data may lie there.
//   companion     the ".dir" file beside a version-1 data file that holds
//                 its records.
//   useless space bytes of the data file past the header area that no
//                 entry's sectors cover; a rebuild drops them.
#ifndef DRASKEL_IMG_IMG_ARCHIVE_H_
#define DRASKEL_IMG_IMG_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "img/directory_codec.h"
#include "img/img_entry.h"
#include "platform/file_system.h"

namespace draskel {

// Rebuild writes "<data file><suffix>" (and the same beside a companion)
// before it puts the new files in place.
inline constexpr char kRebuildTempSuffix[] = ".DARuziviTmpFile";

class ImgArchive {
 public:
  // Every file the archive touches goes through `fs`, which must outlive it.
  explicit ImgArchive(FileSystem& fs);
  ~ImgArchive();
  ImgArchive(const ImgArchive&) = delete;
  ImgArchive& operator=(const ImgArchive&) = delete;

  // --- Opening, creating and closing -----------------------------------

  // Closes the current archive, then recognises the version of the file at
  // `path` and loads its directory. Version 1 when a companion ".dir" file
  // (formed from a '.' in the file-name part) opens, version 2 for "VER2",
  // 3 for the magic 0xA94E2A52, 4 for the version-3 layout under another
  // magic. On failure the archive is closed. A version-3/4 record whose
  // sector count is too small for its byte size fails with
  // kUndersizedRecord, the byte size in hexadecimal as its detail.
  Status open(const std::string& path);
  // Closes the current archive and creates an empty one of `version` (1-4)
  // at `path`, replacing existing files. On failure the archive is closed.
  Status create(uint32_t version, const std::string& path);
  // Lets the files go; writes nothing. Keeps version() and fullPath().
  void close();

  bool isOpen() const { return dataFile_ != nullptr; }
  uint32_t version() const { return version_; }
  const std::string& fullPath() const { return fullPath_; }
  // True when `path` names one of the open archive's own files, through
  // whatever spelling or link.
  bool holdsFile(const std::string& path) const;
  // The length of the names with their zero bytes: in versions 3-4 the
  // names table.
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
  uint32_t dataLength(const ImgEntry& entry) const { return draskel::dataLength(sizeUnit(), entry); }
  // Length of the sectors that the entry's data takes.
  uint32_t allocatedLength(const ImgEntry& entry) const {
    return draskel::allocatedLength(sizeUnit(), entry);
  }
  // Reads dataLength(entry) bytes into `buffer`; what lies beyond the end
  // of the data file reads as zeros.
  Status readEntryData(const ImgEntry& entry, void* buffer);

  // --- Editing ------------------------------------------------------------
  // Each edit writes its data and then the whole directory before it
  // returns. It fails when the archive cannot be changed (see isWritable),
  // the index or length is out of range, or a write failed. An edit whose
  // data could not be written leaves the table as it was and writes no
  // directory; one whose directory could not be written puts the table back
  // and tries to write the old directory again.

  // Versions 1-3; a version-4 archive has no directory that can be written.
  bool isWritable() const { return isOpen() && codec_ && codec_->writable(); }
  // `length` is at most kMaxEntryBytes.
  Status addEntry(const void* data, uint32_t length, std::string_view name);
  Status replaceEntryData(uint32_t index, const void* data, uint32_t length);
  Status renameEntry(uint32_t index, std::string_view name);
  // -1 (what findEntry gives for a missing name) does nothing and succeeds
  // on a writable archive.
  Status removeEntry(int32_t index);

  // --- Useless space and rebuild -----------------------------------------

  // Bytes of the data file past the header area that no entry's sectors
  // cover; 0 when the archive is closed or its length cannot be read.
  uint64_t uselessSpace() const;
  // Writes the archive anew, entries packed in table order behind the
  // header area, into "<fullPath>.DARuziviTmpFile" and puts it in the place
  // of the data file. On failure the archive is either still open and
  // unchanged, or closed.
  Status rebuild();

  // --- Building blocks, public for tests -----------------------------------

  // A sector-aligned byte position where `length` bytes may go: the first
  // large enough hole behind the lowest entry, else the end of the data;
  // never inside the header area or another entry's sectors. The entry at
  // `index` (or none for -1) counts as free.
  uint64_t findFreeSpace(int32_t index, uint32_t length) const;
  // Cuts the data file to the end of the data, moves entries that the
  // header area covers, and writes the header and directory. Fails when a
  // write failed or the archive is not writable.
  Status writeDirectory();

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

  // Whether a directory write brings the data file to the end of the data
  // (edits) or leaves its length alone (a rebuild's new file).
  enum class SizeStep { kApply, kSkip };

  SizeUnit sizeUnit() const { return codec_ ? codec_->sizeUnit() : SizeUnit::kSectors; }
  SpanList entriesByOffset(int32_t excluded) const;
  Status relocateEntriesUnderHeader(File& file);

  Status openFiles(const std::string& path);
  Status createFiles(const std::string& path);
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
  Status writeDirectoryTo(File& data, File* companion, SizeStep step);
  // Applies a codec's writes to the two files.
  Status applyWrites(const DirectoryWrites& writes, File& data, File* companion);
  Status writeEntryData(uint64_t position, const void* data, uint32_t length);
  // Writes the directory after an edit, keeping `keep` (the old place of
  // replaced or removed data) out of reach of entries that it moves. On
  // failure undoes the edit and writes the old directory back as well as it
  // can; entries that were moved keep their new places, which hold their
  // data, while their old ones may already be overwritten.
  Status commitEdit(const std::function<void()>& undo, const std::vector<Span>& keep = {});
  Status copyEntriesInto(File& temp);
  // After a failed replace of the data file: the old files again, or closed.
  void reopenAfterFailedReplace(const std::string& tempPath, const std::string& companionTempPath);
  // After the data file was replaced: the new companion in place.
  Status putCompanionInPlace(const std::string& companionTempPath);

  FileSystem& fs_;
  const DirectoryCodec* codec_ = nullptr;  // of version_; null when none is chosen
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
};

}  // namespace draskel

#endif  // DRASKEL_IMG_IMG_ARCHIVE_H_
