// The entry table and its look-ups; opening, creating and closing.
#include "img/img_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "img/img_format.h"
#include "platform/path.h"

namespace draskel {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

unsigned char upperAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(static_cast<unsigned char>(a[i])) !=
        upperAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view untilNul(std::string_view name) {
  size_t nul = name.find('\0');
  return nul == std::string_view::npos ? name : name.substr(0, nul);
}

// The companion directory file of a version-1 archive, formed only from a
// '.' in the file name: a '.' in a folder name would name another file.
std::string companionPathOf(const FullPath& full) {
  size_t dot = full.path.rfind('.');
  if (dot == std::string::npos || dot < full.fileNamePos) return std::string();
  return full.path.substr(0, dot + 1) + "dir";
}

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

uint32_t nameHash(std::string_view name) {
  uint32_t h = 0xFFFFFFFFu;
  for (char ch : untilNul(name)) {
    unsigned char b = upperAscii(static_cast<unsigned char>(ch));
    h = (h >> 8) ^ kCrcTable[(h ^ b) & 0xFF];
  }
  return h;
}

ImgArchive::ImgArchive() : replaceFile_(replaceFile) {}

ImgArchive::~ImgArchive() { close(); }

void ImgArchive::setReplaceFileForTesting(ReplaceFileFunction replace) {
  replaceFile_ = replace ? std::move(replace) : ReplaceFileFunction(replaceFile);
}

bool ImgArchive::holdsFile(const std::string& path) const {
  return (dataFile_ && dataFile_->isSameFileAs(path)) || (dirFile_ && dirFile_->isSameFileAs(path));
}

void ImgArchive::close() {
  entries_.clear();
  if (dataFile_) {
    dataFile_->close();
    dataFile_.reset();
  }
  if (dirFile_) {
    dirFile_->close();
    dirFile_.reset();
  }
}

int32_t ImgArchive::findEntry(std::string_view name) const {
  if (entries_.empty()) return -1;
  name = untilNul(name);
  const uint32_t h = nameHash(name);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].hash == h && equalIgnoringAsciiCase(entries_[i].name, name))
      return static_cast<int32_t>(i);
  }
  return -1;
}

const ImgEntry& ImgArchive::entryAt(uint32_t index) const {
  if (index >= entries_.size())
    throw std::out_of_range("entry index " + std::to_string(index) + " is beyond the table of " +
                            std::to_string(entries_.size()) + " entries");
  return entries_[index];
}

std::string ImgArchive::storedName(std::string_view name) const {
  name = untilNul(name);
  const size_t limit = version_ == 1 || version_ == 2 ? kShortNameLimit : kLongNameLimit;
  return std::string(name.substr(0, limit));
}

std::string ImgArchive::entryNameFromPath(const std::string& path) const {
  FullPath full;
  if (resolveFullPath(path, &full))
    return storedName(std::string_view(full.path).substr(full.fileNamePos));
  // Unresolvable: the text after the last separator is still the best name.
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1])) --start;
  return storedName(std::string_view(path).substr(start));
}

uint64_t ImgArchive::headerSize() const {
  const uint64_t count = entries_.size();
  switch (version_) {
    case 1: return kTrailerMarkSize;
    case 2: return 8 + DirectoryRecord::kSize * count + kTrailerMarkSize;
    case 3:
    case 4: return V3Header::kSize + V3Record::kSize * count + namesLength_ + kTrailerMarkSize;
    default: return 0xFFFFFFFFu;
  }
}

uint32_t ImgArchive::dataLength(const ImgEntry& entry) const {
  if (version_ == 3 || version_ == 4) return entry.byteSize;
  return allocatedLength(entry);
}

bool ImgArchive::readEntryData(const ImgEntry& entry, void* buffer) {
  if (!dataFile_) return false;
  const uint32_t length = dataLength(entry);
  size_t done = 0;
  if (!dataFile_->readAt(uint64_t{entry.offset} * SECTOR, buffer, length, &done)) return false;
  if (done < length) std::memset(static_cast<char*>(buffer) + done, 0, length - done);
  return true;
}

// --- Opening -----------------------------------------------------------------

bool ImgArchive::open(const std::string& path, std::string* diagnostic) {
  close();
  if (diagnostic) diagnostic->clear();
  if (openFiles(path, diagnostic)) return true;
  close();
  return false;
}

bool ImgArchive::openFiles(const std::string& path, std::string* diagnostic) {
  namesLength_ = 0;
  companionPath_.clear();
  dataFile_ = File::open(path, File::Mode::kReadWrite);
  if (!dataFile_) return false;
  FullPath full;
  if (!resolveFullPath(path, &full)) return false;
  fullPath_ = full.path;

  uint64_t fileLength = 0;
  if (!dataFile_->size(&fileLength)) return false;
  char magic[4];
  size_t got = 0;
  if (!dataFile_->readAt(0, magic, sizeof magic, &got)) return false;

  if (got == 4 && std::memcmp(magic, kVersion2Magic, 4) == 0) {
    version_ = 2;
    return readVersion2Directory(fileLength);
  }
  // A data file named like its own companion ("x.dir") has none: read as
  // its own directory, every edit would write entry data over the records.
  const std::string companion = companionPathOf(full);
  if (!companion.empty() && !dataFile_->isSameFileAs(companion)) {
    dirFile_ = File::open(companion, File::Mode::kReadWrite);
    if (dirFile_) {
      version_ = 1;
      companionPath_ = companion;
      return readVersion1Directory();
    }
  }
  if (got < 4) return false;
  version_ = DecodeFixed32(magic) == kVersion3Magic ? 3 : 4;
  return readVersion3Directory(fileLength, diagnostic);
}

namespace {

void appendRecords(const std::vector<char>& bytes, size_t count, std::vector<ImgEntry>* entries) {
  entries->reserve(count);
  DirectoryRecord record;
  for (size_t i = 0; i < count; ++i) {
    record.DecodeFrom(bytes.data() + i * DirectoryRecord::kSize);
    ImgEntry& entry = entries->emplace_back();
    entry.offset = record.offset;
    entry.sizeSectors = record.sizeSectors;
    entry.altSizeSectors = record.altSizeSectors;
    entry.name = record.name;
    entry.hash = nameHash(entry.name);
  }
}

}  // namespace

bool ImgArchive::readVersion1Directory() {
  uint64_t length = 0;
  if (!dirFile_->size(&length) || length % DirectoryRecord::kSize != 0) return false;
  std::vector<char> bytes(length);
  size_t done = 0;
  if (!dirFile_->readAt(0, bytes.data(), bytes.size(), &done) || done != length) return false;
  appendRecords(bytes, length / DirectoryRecord::kSize, &entries_);
  return true;
}

bool ImgArchive::readVersion2Directory(uint64_t fileLength) {
  char countBytes[4];
  size_t done = 0;
  if (!dataFile_->readAt(4, countBytes, 4, &done) || done != 4) return false;
  const uint64_t count = DecodeFixed32(countBytes);
  if (count == 0) return true;
  // The last record may be cut short by the end of the file (it is kept,
  // zeros standing in for its missing bytes); any earlier one may not.
  const uint64_t needed = 8 + DirectoryRecord::kSize * (count - 1);
  if (fileLength < needed) return false;
  const uint64_t wanted = DirectoryRecord::kSize * count;
  std::vector<char> bytes(wanted, '\0');
  const size_t available = static_cast<size_t>(std::min<uint64_t>(wanted, fileLength - 8));
  if (!dataFile_->readAt(8, bytes.data(), available, &done)) return false;
  if (done < needed - 8) return false;  // the file shrank under us
  appendRecords(bytes, count, &entries_);
  return true;
}

bool ImgArchive::readVersion3Directory(uint64_t fileLength, std::string* diagnostic) {
  char headerBytes[V3Header::kSize];
  size_t done = 0;
  if (!dataFile_->readAt(0, headerBytes, sizeof headerBytes, &done) || done != sizeof headerBytes)
    return false;
  V3Header header;
  header.DecodeFrom(headerBytes);
  if (header.formatVersion != 3 || header.recordSize != V3Record::kSize) return false;
  const uint64_t recordBytes = uint64_t{V3Record::kSize} * header.count;
  if (header.tableSize < recordBytes) return false;
  if (V3Header::kSize + uint64_t{header.tableSize} > fileLength) return false;

  std::vector<char> table(header.tableSize);
  if (!dataFile_->readAt(V3Header::kSize, table.data(), table.size(), &done) ||
      done != table.size())
    return false;

  entries_.reserve(header.count);
  V3Record record;
  for (uint32_t i = 0; i < header.count; ++i) {
    record.DecodeFrom(table.data() + uint64_t{i} * V3Record::kSize);
    if (roundUpToSector(record.byteSize) / SECTOR > record.sizeSectors) {
      if (diagnostic) *diagnostic = lowerHex(record.byteSize);
      return false;
    }
    ImgEntry& entry = entries_.emplace_back();
    entry.offset = record.offset;
    entry.byteSize = record.byteSize;
    entry.resourceType = record.resourceType;
  }

  const char* names = table.data() + recordBytes;
  const size_t namesSize = table.size() - recordBytes;
  size_t cursor = 0;
  for (ImgEntry& entry : entries_) {
    const void* nul = std::memchr(names + cursor, '\0', namesSize - cursor);
    if (!nul) return false;
    const size_t length = static_cast<const char*>(nul) - (names + cursor);
    if (length > kLongNameLimit) return false;
    entry.name.assign(names + cursor, length);
    entry.hash = nameHash(entry.name);
    cursor += length + 1;
  }
  // Version 3 is written back from the names alone, so bytes after the last
  // name go; version 4 is never written and keeps its header as it is.
  namesLength_ = version_ == 3 ? static_cast<uint32_t>(cursor) : static_cast<uint32_t>(namesSize);
  return true;
}

// --- Creating ----------------------------------------------------------------

bool ImgArchive::create(uint32_t version, const std::string& path) {
  close();
  if (version < 1 || version > 4) {
    version_ = 0;
    return false;
  }
  version_ = version;
  namesLength_ = 0;
  companionPath_.clear();
  if (createFiles(path)) return true;
  close();
  return false;
}

bool ImgArchive::createFiles(const std::string& path) {
  FullPath full;
  if (!resolveFullPath(path, &full)) return false;
  fullPath_ = full.path;
  if (version_ == 1) {
    const std::string companion = companionPathOf(full);
    if (companion.empty()) return false;
    // A data file cannot be its own companion; refuse it untouched.
    const bool dataExisted = pathExists(fullPath_);
    if (dataExisted) {
      auto existing = File::open(fullPath_, File::Mode::kRead);
      if (!existing || existing->isSameFileAs(companion)) return false;
    }
    dirFile_ = File::open(companion, File::Mode::kCreateReadWrite);
    if (!dirFile_) return false;
    if (!dataExisted && dirFile_->isSameFileAs(fullPath_)) {
      dirFile_.reset();
      deleteFile(companion);  // made just now, by this call
      return false;
    }
    companionPath_ = companion;
  }
  dataFile_ = File::open(fullPath_, File::Mode::kCreateReadWrite);
  if (!dataFile_) return false;
  switch (version_) {
    case 2: {
      char start[8];
      std::memcpy(start, kVersion2Magic, 4);
      EncodeFixed32(start + 4, 0);
      if (!dataFile_->writeAt(0, start, sizeof start)) return false;
      break;
    }
    case 4:
      // Its directory is never written: only the header area's length.
      return dataFile_->setLength(roundUpToSector(headerSize()));
    default: break;
  }
  return writeDirectoryTo(dataFile_.get(), dirFile_.get(), true);
}

}  // namespace draskel
