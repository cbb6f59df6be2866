// Version 2 (the archives of GTA SA): one file.
//
//   at              width       content
//   0               4           "VER2"
//   4               u32         count: the number of entries
//   8               32 x count  DirectoryRecords (img_format.h) in table order
//   8 + 32 x count  32          the trailer mark, which nothing reads
//   a sector boundary           entry data, in whole sectors
//
// The header area is 40 + 32 x count bytes; entries lie behind it.
#include <algorithm>

#include "img/directory_codec.h"
#include "img/img_format.h"

namespace draskel {

namespace {

struct Version2Header {
  static constexpr size_t kSize = 8;

  uint32_t count = 0;

  void EncodeTo(char* dst) const {
    std::memcpy(dst, kVersion2Magic, 4);
    EncodeFixed32(dst + 4, count);
  }
  // False when the magic is not there.
  bool DecodeFrom(const char* src) {
    count = DecodeFixed32(src + 4);
    return std::memcmp(src, kVersion2Magic, 4) == 0;
  }
};

// The file's length and its header, as read() and inspect() both start.
Status readHeader(File& data, Version2Header* header, uint64_t* fileLength) {
  char bytes[Version2Header::kSize];
  Status status = readHeaderBytes(data, bytes, sizeof bytes, fileLength);
  if (status.ok() && !header->DecodeFrom(bytes))
    return Status::Corrupt(data.path(), "the header is cut short");
  return status;
}

size_t roundUpTo(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

class Version2Codec final : public DirectoryCodec {
 public:
  uint32_t version() const override { return 2; }
  SizeUnit sizeUnit() const override { return SizeUnit::kSectors; }
  size_t nameLimit() const override { return kShortNameLimit; }
  uint64_t headerSize(uint64_t count, uint64_t) const override {
    return Version2Header::kSize + DirectoryRecord::kSize * count + kTrailerMarkSize;
  }
  bool fits(uint64_t count, uint64_t) const override { return count <= UINT32_MAX; }

  Status read(File& data, File*, std::vector<ImgEntry>* entries,
              uint32_t* namesLength) const override {
    uint64_t fileLength = 0;
    Version2Header header;
    Status status = readHeader(data, &header, &fileLength);
    if (!status.ok()) return status;
    size_t done = 0;
    *namesLength = 0;
    const uint64_t count = header.count;
    if (count == 0) return Status::OK();
    // The last record may be cut short by the end of the file (it is kept,
    // zeros standing in for its missing bytes); any earlier one may not.
    const uint64_t needed = Version2Header::kSize + DirectoryRecord::kSize * (count - 1);
    if (fileLength < needed) return Status::Corrupt(data.path(), "the directory is cut short");
    const uint64_t wanted = DirectoryRecord::kSize * count;
    std::vector<char> bytes(wanted, '\0');
    const size_t available =
        static_cast<size_t>(std::min<uint64_t>(wanted, fileLength - Version2Header::kSize));
    status = data.read(Version2Header::kSize, bytes.data(), available, &done);
    if (!status.ok()) return status;
    if (done < needed - Version2Header::kSize)
      return Status::IOError(data.path(), "it shrank while it was read");
    DirectoryRecord::DecodeTable(bytes.data(), count, entries);
    *namesLength = static_cast<uint32_t>(namesLengthOf(*entries));
    return Status::OK();
  }

  Status inspect(File& data, File*, ArchiveAsRead* read) const override {
    uint64_t fileLength = 0;
    Version2Header header;
    Status status = readHeader(data, &header, &fileLength);
    if (!status.ok()) return status;
    size_t done = 0;
    const uint64_t stated = Version2Header::kSize + uint64_t{DirectoryRecord::kSize} * header.count;
    // Only what the file holds; a record that it cuts short gets zeros for
    // its missing bytes, as read() gives it.
    const size_t available = static_cast<size_t>(std::min(stated, fileLength) - Version2Header::kSize);
    std::vector<char> bytes(roundUpTo(available, DirectoryRecord::kSize), '\0');
    status = data.read(Version2Header::kSize, bytes.data(), available, &done);
    if (!status.ok()) return status;
    size_t count = (done + DirectoryRecord::kSize - 1) / DirectoryRecord::kSize;
    // read() keeps a last record that the file ends right before, all zeros.
    if (header.count > 0 && done >= uint64_t{DirectoryRecord::kSize} * (header.count - 1)) {
      count = header.count;
      bytes.resize(count * DirectoryRecord::kSize, '\0');
    }
    read->records.resize(count);
    for (size_t i = 0; i < count; ++i)
      DirectoryRecord::DecodeAsRead(bytes.data() + i * DirectoryRecord::kSize, &read->records[i]);
    read->headerSize = stated;
    read->directoryLength = stated;
    read->directoryUsed = Version2Header::kSize + done;
    return Status::OK();
  }

  Status describe(const std::vector<ImgEntry>& entries, uint32_t,
                  DirectoryWrites* writes) const override {
    std::string bytes(Version2Header::kSize, '\0');
    Version2Header header;
    header.count = static_cast<uint32_t>(entries.size());
    header.EncodeTo(bytes.data());
    bytes += recordsAndMark(entries, 0);
    writes->writes.push_back({ArchiveFile::kData, 0, std::move(bytes)});
    return Status::OK();
  }

  Status describeChange(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                        const TableChange& change, DirectoryWrites* writes) const override {
    switch (change.kind) {
      case TableChange::Kind::kRecord:
      case TableChange::Kind::kRenamed: {
        std::string record(DirectoryRecord::kSize, '\0');
        DirectoryRecord::EncodeTo(entries[change.index], record.data());
        writes->writes.push_back({ArchiveFile::kData, recordAt(change.index), std::move(record)});
        return Status::OK();
      }
      case TableChange::Kind::kAppended:
      case TableChange::Kind::kRemoved: {
        // The count, then everything from the first record that moved or
        // came: the records behind it and the mark.
        std::string count(4, '\0');
        EncodeFixed32(count.data(), static_cast<uint32_t>(entries.size()));
        writes->writes.push_back({ArchiveFile::kData, 4, std::move(count)});
        const size_t from =
            change.kind == TableChange::Kind::kAppended ? entries.size() - 1 : change.index;
        writes->writes.push_back(
            {ArchiveFile::kData, recordAt(from), recordsAndMark(entries, from)});
        return Status::OK();
      }
      case TableChange::Kind::kWhole: break;
    }
    return describe(entries, namesLength, writes);
  }

 private:
  static uint64_t recordAt(size_t index) {
    return Version2Header::kSize + DirectoryRecord::kSize * index;
  }

  // The records from `from` on, then the mark.
  static std::string recordsAndMark(const std::vector<ImgEntry>& entries, size_t from) {
    std::string bytes(DirectoryRecord::kSize * (entries.size() - from) + kTrailerMarkSize, '\0');
    char* p = bytes.data();
    for (size_t i = from; i < entries.size(); ++i) {
      DirectoryRecord::EncodeTo(entries[i], p);
      p += DirectoryRecord::kSize;
    }
    EncodeTrailerMark(p);
    return bytes;
  }
};

}  // namespace

const DirectoryCodec& version2Codec() {
  static const Version2Codec codec;
  return codec;
}

}  // namespace draskel
