// Versions 3 and 4: one file. Version 3 starts with the magic 0xA94E2A52;
// version 4 is the same layout under any other first word (version4.cc).
//
//   at                      width       content
//   0                       20          V3Header
//   20                      16 x count  V3Records in table order
//   20 + 16 x count         namesLength the names, each ended by a zero byte,
//                                       in table order
//   20 + 16 x count         padding     bytes behind the last name, which
//     + namesLength                     version 3 drops on writing
//   20 + tableSize          32          the trailer mark, which nothing reads
//   up to a sector boundary             zero bytes
//
//   V3Header: u32 magic, u32 format version (3), u32 count, u32 tableSize
//             (16 x count + namesLength + padding), u16 record size (16),
//             u16 reserved.
//   V3Record: u32 byteSize, u32 resourceType (carried unchanged), u32
//             offset (first sector), u16 sectors (byteSize rounded up to
//             sectors), u16 reserved.
#include "img/version3.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "img/img_format.h"

namespace draskel {

namespace {

constexpr uint32_t kVersion3Magic = 0xA94E2A52;

struct V3Header {
  static constexpr size_t kSize = 20;

  uint32_t magic = kVersion3Magic;
  uint32_t formatVersion = 3;
  uint32_t count = 0;
  uint32_t tableSize = 0;
  uint16_t recordSize = 16;

  void encodeTo(char* dst) const {  // the reserved field is written as 0
    encodeFixed32(dst, magic);
    encodeFixed32(dst + 4, formatVersion);
    encodeFixed32(dst + 8, count);
    encodeFixed32(dst + 12, tableSize);
    encodeFixed16(dst + 16, recordSize);
    encodeFixed16(dst + 18, 0);
  }
  void decodeFrom(const char* src) {
    magic = decodeFixed32(src);
    formatVersion = decodeFixed32(src + 4);
    count = decodeFixed32(src + 8);
    tableSize = decodeFixed32(src + 12);
    recordSize = decodeFixed16(src + 16);
  }
};

struct V3Record {
  static constexpr size_t kSize = 16;

  uint32_t byteSize = 0;
  uint32_t resourceType = 0;
  uint32_t offset = 0;
  uint16_t sizeSectors = 0;

  void encodeTo(char* dst) const {  // the reserved field is written as 0
    encodeFixed32(dst, byteSize);
    encodeFixed32(dst + 4, resourceType);
    encodeFixed32(dst + 8, offset);
    encodeFixed16(dst + 12, sizeSectors);
    encodeFixed16(dst + 14, 0);
  }
  void decodeFrom(const char* src) {
    byteSize = decodeFixed32(src);
    resourceType = decodeFixed32(src + 4);
    offset = decodeFixed32(src + 8);
    sizeSectors = decodeFixed16(src + 12);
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

}  // namespace

size_t Version3Codec::nameLimit() const { return kLongNameLimit; }

bool Version3Codec::claims(std::string_view head, bool) const {
  return head.size() >= kMagicSize && decodeFixed32(head.data()) == kVersion3Magic;
}

uint32_t Version3Codec::magic() const { return kVersion3Magic; }

uint64_t Version3Codec::headerSize(uint64_t count, uint64_t namesLength) const {
  return V3Header::kSize + V3Record::kSize * count + namesLength + padding() + kTrailerMarkSize;
}

bool Version3Codec::fits(uint64_t count, uint64_t namesLength) const {
  return V3Record::kSize * count + namesLength + padding() <= std::numeric_limits<uint32_t>::max();
}

Status Version3Codec::decode(File& data, File*, DecodedDirectory* out) {
  uint64_t fileLength = 0;
  Status status = data.size(&fileLength);
  if (!status.ok()) return status;
  if (fileLength < V3Header::kSize) {
    out->faults.push_back(headerCutShort(fileLength, V3Header::kSize));
    return Status::success();
  }
  std::string bytes;
  status = readHeld(data, 0, V3Header::kSize, &bytes);
  if (!status.ok()) return status;
  V3Header header;
  header.decodeFrom(bytes.data());
  const uint64_t stated = V3Header::kSize + uint64_t{header.tableSize};
  out->statedHeaderSize = stated;
  std::vector<DirectoryFault>& faults = out->faults;
  if (header.formatVersion != 3 || header.recordSize != V3Record::kSize) {
    faults.push_back({"The directory's header gives format version " +
                          std::to_string(header.formatVersion) + " and records of " +
                          std::to_string(header.recordSize) +
                          " bytes; only format version 3 with records of 16 bytes is known.",
                      true});
    return Status::success();
  }
  const uint64_t recordBytes = uint64_t{V3Record::kSize} * header.count;
  if (header.tableSize < recordBytes) {
    faults.push_back({"The directory's table of " + std::to_string(header.tableSize) +
                          " bytes is too small for its " + std::to_string(header.count) +
                          " records of 16 bytes.",
                      true});
  }
  // Nothing is read of a table that the file does not hold: its size may
  // be four billion.
  if (stated > fileLength) {
    faults.push_back({"The directory's header says it takes " + std::to_string(stated) +
                          " bytes, but the file holds only " + std::to_string(fileLength) + ".",
                      true});
    return Status::success();
  }
  std::string table;
  status = readHeld(data, V3Header::kSize, header.tableSize, &table);
  if (!status.ok()) return status;

  // The records, as many as the table holds; faults of single records come
  // after those of the whole directory: sizes first, then names.
  std::vector<DirectoryFault> recordFaults;
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(header.count, table.size() / V3Record::kSize));
  out->entries.resize(count);
  V3Record record;
  for (size_t i = 0; i < count; ++i) {
    record.decodeFrom(table.data() + i * V3Record::kSize);
    if (roundUpToSector(record.byteSize) / kSector > record.sizeSectors) {
      recordFaults.push_back({"Entry " + std::to_string(i + 1) + " holds " +
                                  std::to_string(record.byteSize) + " bytes, more than its " +
                                  std::to_string(record.sizeSectors) + " sectors take.",
                              true, lowerHex(record.byteSize)});
    }
    ImgEntry& entry = out->entries[i];
    entry.offset = record.offset;
    entry.byteSize = record.byteSize;
    entry.resourceType = record.resourceType;
  }

  // The names, one after the other; a name that the table ends before its
  // zero byte takes the rest, and those after it are empty.
  const size_t namesStart = static_cast<size_t>(std::min<uint64_t>(recordBytes, table.size()));
  size_t cursor = namesStart;
  for (size_t i = 0; i < count; ++i) {
    ImgEntry& entry = out->entries[i];
    const char* from = table.data() + cursor;
    const void* nul = std::memchr(from, '\0', table.size() - cursor);
    const size_t length = nul ? static_cast<const char*>(nul) - from : table.size() - cursor;
    entry.name.assign(from, length);
    entry.hash = nameHash(entry.name);
    out->namesLength += length + 1;
    cursor += nul ? length + 1 : length;
    if (!nul) {
      if (out->unendedNames.empty())
        recordFaults.push_back(
            {"The names table ends inside the name of entry " + std::to_string(i + 1) + ".", true});
      out->unendedNames.push_back(static_cast<uint32_t>(i));
    }
    if (length > nameLimit())
      recordFaults.push_back({"Entry " + std::to_string(i + 1) + " has a name of " +
                                  std::to_string(length) + " characters, more than " +
                                  std::to_string(nameLimit()) + ".",
                              true});
  }
  const uint64_t used = V3Header::kSize + recordBytes + (cursor - namesStart);
  if (used != stated) {
    faults.push_back({"The directory's header says it takes " + std::to_string(stated) +
                          " bytes, but its records and names take " + std::to_string(used) + ".",
                      false});
  }
  faults.insert(faults.end(), recordFaults.begin(), recordFaults.end());
  keepHeader(header.magic, table.size() - cursor);
  return Status::success();
}

Status Version3Codec::describe(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                               DirectoryWrites* writes) const {
  if (!writable()) return Status::notSupported("", "this layout is never written");
  // The area below is sized from namesLength.
  if (namesLengthOf(entries) != namesLength)
    return Status::invalidArgument("the names do not take the length the table says");
  if (!fits(entries.size(), namesLength))
    return Status::invalidArgument("the table is too large for its header");
  std::string area(roundUpToSector(headerSize(entries.size(), namesLength)), '\0');
  V3Header header;
  header.magic = magic();
  header.count = static_cast<uint32_t>(entries.size());
  header.tableSize =
      static_cast<uint32_t>(uint64_t{V3Record::kSize} * entries.size() + namesLength + padding());
  header.encodeTo(area.data());
  char* p = area.data() + V3Header::kSize;
  V3Record record;
  for (const ImgEntry& entry : entries) {
    record.byteSize = entry.byteSize;
    record.resourceType = entry.resourceType;
    record.offset = entry.offset;
    record.sizeSectors = static_cast<uint16_t>(roundUpToSector(entry.byteSize) / kSector);
    record.encodeTo(p);
    p += V3Record::kSize;
  }
  for (const ImgEntry& entry : entries) {
    std::memcpy(p, entry.name.data(), entry.name.size());
    p += entry.name.size() + 1;  // the zero byte is already there
  }
  p += padding();  // kept as zeros
  encodeTrailerMark(p);
  writes->writes.push_back({ArchiveFile::kData, 0, std::move(area)});
  return Status::success();
}

// Names lie behind all records, so most changes move them: the header and
// everything from the first byte that differs to the end of the area are
// written again, the zeros behind the mark included.
Status Version3Codec::describeChange(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                                     const TableChange& change, DirectoryWrites* writes) const {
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
  return Status::success();
}

std::unique_ptr<DirectoryCodec> newVersion3Codec() { return std::make_unique<Version3Codec>(); }

}  // namespace draskel
