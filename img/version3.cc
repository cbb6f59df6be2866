// Versions 3 and 4: one file. Version 3 starts with the magic 0xA94E2A52;
// version 4 is the same layout under any other first word (that is not
// "VER2"). Version 4 is read but never written.
//
//   at                      width       content
//   0                       20          V3Header
//   20                      16 x count  V3Records in table order
//   20 + 16 x count         namesLength the names, each ended by a zero byte,
//                                       in table order
//   20 + tableSize          32          the trailer mark, which nothing reads
//   up to a sector boundary             zero bytes
//
//   V3Header: u32 magic, u32 format version (3), u32 count, u32 tableSize
//             (16 x count + namesLength), u16 record size (16), u16 reserved.
//   V3Record: u32 byteSize, u32 resourceType (carried unchanged), u32
//             offset (first sector), u16 sectors (byteSize rounded up to
//             sectors), u16 reserved.
#include <algorithm>
#include <cstring>
#include <limits>

#include "img/directory_codec.h"
#include "img/img_format.h"

namespace draskel {

namespace {

struct V3Header {
  static constexpr size_t kSize = 20;

  uint32_t magic = kVersion3Magic;
  uint32_t formatVersion = 3;
  uint32_t count = 0;
  uint32_t tableSize = 0;
  uint16_t recordSize = 16;

  void EncodeTo(char* dst) const {  // the reserved field is written as 0
    EncodeFixed32(dst, magic);
    EncodeFixed32(dst + 4, formatVersion);
    EncodeFixed32(dst + 8, count);
    EncodeFixed32(dst + 12, tableSize);
    EncodeFixed16(dst + 16, recordSize);
    EncodeFixed16(dst + 18, 0);
  }
  void DecodeFrom(const char* src) {
    magic = DecodeFixed32(src);
    formatVersion = DecodeFixed32(src + 4);
    count = DecodeFixed32(src + 8);
    tableSize = DecodeFixed32(src + 12);
    recordSize = DecodeFixed16(src + 16);
  }
};

struct V3Record {
  static constexpr size_t kSize = 16;

  uint32_t byteSize = 0;
  uint32_t resourceType = 0;
  uint32_t offset = 0;
  uint16_t sizeSectors = 0;

  void EncodeTo(char* dst) const {  // the reserved field is written as 0
    EncodeFixed32(dst, byteSize);
    EncodeFixed32(dst + 4, resourceType);
    EncodeFixed32(dst + 8, offset);
    EncodeFixed16(dst + 12, sizeSectors);
    EncodeFixed16(dst + 14, 0);
  }
  void DecodeFrom(const char* src) {
    byteSize = DecodeFixed32(src);
    resourceType = DecodeFixed32(src + 4);
    offset = DecodeFixed32(src + 8);
    sizeSectors = DecodeFixed16(src + 12);
  }
};

std::string lowerHex(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// The file's length and its header, as read() and inspect() both start.
Status readHeader(File& data, V3Header* header, uint64_t* fileLength) {
  char bytes[V3Header::kSize];
  Status status = readHeaderBytes(data, bytes, sizeof bytes, fileLength);
  if (status.ok()) header->DecodeFrom(bytes);
  return status;
}

class Version3Codec final : public DirectoryCodec {
 public:
  explicit Version3Codec(uint32_t version) : version_(version) {}

  uint32_t version() const override { return version_; }
  SizeUnit sizeUnit() const override { return SizeUnit::kBytes; }
  size_t nameLimit() const override { return kLongNameLimit; }
  bool writable() const override { return version_ == 3; }
  uint64_t headerSize(uint64_t count, uint64_t namesLength) const override {
    return V3Header::kSize + V3Record::kSize * count + namesLength + kTrailerMarkSize;
  }
  bool fits(uint64_t count, uint64_t namesLength) const override {
    return V3Record::kSize * count + namesLength <= std::numeric_limits<uint32_t>::max();
  }

  Status read(File& data, File*, std::vector<ImgEntry>* entries,
              uint32_t* namesLength) const override {
    uint64_t fileLength = 0;
    V3Header header;
    Status status = readHeader(data, &header, &fileLength);
    if (!status.ok()) return status;
    size_t done = 0;
    if (header.formatVersion != 3 || header.recordSize != V3Record::kSize)
      return Status::Corrupt(data.path(), "not an archive of a known layout");
    const uint64_t recordBytes = uint64_t{V3Record::kSize} * header.count;
    if (header.tableSize < recordBytes)
      return Status::Corrupt(data.path(), "the table is smaller than its records");
    if (V3Header::kSize + uint64_t{header.tableSize} > fileLength)
      return Status::Corrupt(data.path(), "the table is cut short");

    std::vector<char> table(header.tableSize);
    status = data.read(V3Header::kSize, table.data(), table.size(), &done);
    if (!status.ok()) return status;
    if (done != table.size()) return Status::IOError(data.path(), "it shrank while it was read");

    entries->reserve(header.count);
    V3Record record;
    for (uint32_t i = 0; i < header.count; ++i) {
      record.DecodeFrom(table.data() + uint64_t{i} * V3Record::kSize);
      if (roundUpToSector(record.byteSize) / SECTOR > record.sizeSectors) {
        return Status(Status::Code::kUndersizedRecord, data.path(),
                      "record " + std::to_string(i) + " holds more bytes than its sectors",
                      lowerHex(record.byteSize));
      }
      ImgEntry& entry = entries->emplace_back();
      entry.offset = record.offset;
      entry.byteSize = record.byteSize;
      entry.resourceType = record.resourceType;
    }

    const char* names = table.data() + recordBytes;
    const size_t namesSize = table.size() - recordBytes;
    size_t cursor = 0;
    for (ImgEntry& entry : *entries) {
      const void* nul = std::memchr(names + cursor, '\0', namesSize - cursor);
      if (!nul) return Status::Corrupt(data.path(), "a name is not ended");
      const size_t length = static_cast<const char*>(nul) - (names + cursor);
      if (length > kLongNameLimit) return Status::Corrupt(data.path(), "a name is too long");
      entry.name.assign(names + cursor, length);
      entry.hash = nameHash(entry.name);
      cursor += length + 1;
    }
    // Version 3 is written back from the names alone, so bytes after the
    // last name go; version 4 is never written and keeps its header as it is.
    *namesLength = version_ == 3 ? static_cast<uint32_t>(cursor) : static_cast<uint32_t>(namesSize);
    return Status::OK();
  }

  Status inspect(File& data, File*, ArchiveAsRead* read) const override {
    uint64_t fileLength = 0;
    V3Header header;
    Status status = readHeader(data, &header, &fileLength);
    if (!status.ok()) return status;
    size_t done = 0;
    // Only what the file holds of the table.
    std::vector<char> table(
        static_cast<size_t>(std::min<uint64_t>(header.tableSize, fileLength - V3Header::kSize)));
    status = data.read(V3Header::kSize, table.data(), table.size(), &done);
    if (!status.ok()) return status;
    table.resize(done);
    const uint64_t recordBytes = uint64_t{V3Record::kSize} * header.count;
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(header.count, done / V3Record::kSize));
    read->records.resize(count);
    V3Record record;
    for (size_t i = 0; i < count; ++i) {
      record.DecodeFrom(table.data() + i * V3Record::kSize);
      RecordAsRead& r = read->records[i];
      r.offset = record.offset;
      r.length = record.byteSize;
    }
    // The names, one after the other; a name that the table ends before its
    // zero byte takes the rest, and those after it are empty.
    size_t cursor = static_cast<size_t>(std::min<uint64_t>(recordBytes, table.size()));
    const size_t namesStart = cursor;
    for (RecordAsRead& r : read->records) {
      const char* from = table.data() + cursor;
      const void* nul = std::memchr(from, '\0', table.size() - cursor);
      const size_t length = nul ? static_cast<const char*>(nul) - from : table.size() - cursor;
      r.name.assign(from, length);
      r.nameEnded = nul != nullptr;
      cursor += nul ? length + 1 : length;
    }
    read->headerSize = V3Header::kSize + uint64_t{header.tableSize};
    read->directoryLength = read->headerSize;
    read->directoryUsed = V3Header::kSize + recordBytes + (cursor - namesStart);
    return Status::OK();
  }

  Status describe(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                  DirectoryWrites* writes) const override {
    if (!writable()) return Status::NotSupported("", "this layout is never written");
    // The area below is sized from namesLength.
    if (namesLengthOf(entries) != namesLength)
      return Status::InvalidArgument("the names do not take the length the table says");
    if (!fits(entries.size(), namesLength))
      return Status::InvalidArgument("the table is too large for its header");
    std::string area(roundUpToSector(headerSize(entries.size(), namesLength)), '\0');
    V3Header header;
    header.count = static_cast<uint32_t>(entries.size());
    header.tableSize =
        static_cast<uint32_t>(uint64_t{V3Record::kSize} * entries.size() + namesLength);
    header.EncodeTo(area.data());
    char* p = area.data() + V3Header::kSize;
    V3Record record;
    for (const ImgEntry& entry : entries) {
      record.byteSize = entry.byteSize;
      record.resourceType = entry.resourceType;
      record.offset = entry.offset;
      record.sizeSectors = static_cast<uint16_t>(roundUpToSector(entry.byteSize) / SECTOR);
      record.EncodeTo(p);
      p += V3Record::kSize;
    }
    for (const ImgEntry& entry : entries) {
      std::memcpy(p, entry.name.data(), entry.name.size());
      p += entry.name.size() + 1;  // the zero byte is already there
    }
    EncodeTrailerMark(p);
    writes->writes.push_back({ArchiveFile::kData, 0, std::move(area)});
    return Status::OK();
  }

  // Names lie behind all records, so most changes move them: the header and
  // everything from the first byte that differs to the end of the area are
  // written again, the zeros behind the mark included.
  Status describeChange(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                        const TableChange& change, DirectoryWrites* writes) const override {
    DirectoryWrites whole;
    Status status = describe(entries, namesLength, &whole);
    if (!status.ok() || change.kind == TableChange::Kind::kWhole) {
      *writes = std::move(whole);
      return status;
    }
    std::string& area = whole.writes[0].bytes;
    uint64_t from = 0;
    uint64_t to = area.size();
    switch (change.kind) {
      case TableChange::Kind::kRecord:
        from = V3Header::kSize + V3Record::kSize * change.index;
        to = from + V3Record::kSize;
        break;
      case TableChange::Kind::kRenamed: {
        from = V3Header::kSize + V3Record::kSize * entries.size();
        for (size_t i = 0; i < change.index; ++i) from += entries[i].name.size() + 1;
        break;
      }
      case TableChange::Kind::kAppended:
        from = V3Header::kSize + V3Record::kSize * (entries.size() - 1);
        break;
      case TableChange::Kind::kRemoved:
        from = V3Header::kSize + V3Record::kSize * change.index;
        break;
      case TableChange::Kind::kWhole: break;
    }
    if (change.kind != TableChange::Kind::kRecord)
      writes->writes.push_back({ArchiveFile::kData, 0, area.substr(0, V3Header::kSize)});
    writes->writes.push_back({ArchiveFile::kData, from, area.substr(from, to - from)});
    return Status::OK();
  }

 private:
  uint32_t version_;
};

}  // namespace

const DirectoryCodec& version3Codec() {
  static const Version3Codec codec(3);
  return codec;
}

const DirectoryCodec& version4Codec() {
  static const Version3Codec codec(4);
  return codec;
}

}  // namespace draskel
