// The entry table and its look-ups; opening, creating and closing.
#include "img/img_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "img/img_format.h"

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

}  // namespace

uint32_t nameHash(std::string_view name) {
  uint32_t h = 0xFFFFFFFFu;
  for (char ch : untilNul(name)) {
    unsigned char b = upperAscii(static_cast<unsigned char>(ch));
    h = (h >> 8) ^ kCrcTable[(h ^ b) & 0xFF];
  }
  return h;
}

ImgArchive::ImgArchive(FileSystem& fs) : fs_(fs) {}

ImgArchive::~ImgArchive() { close(); }

bool ImgArchive::holdsFile(const std::string& path) const {
  return (dataFile_ && dataFile_->isSameFileAs(path)) ||
         (dirFile_ && dirFile_->isSameFileAs(path));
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
  return std::string(name.substr(0, codec_ ? codec_->nameLimit() : kLongNameLimit));
}

std::string ImgArchive::entryNameFromPath(const std::string& path) const {
  FullPath full;
  if (fs_.resolveFullPath(path, &full).ok())
    return storedName(std::string_view(full.path).substr(full.fileNamePos));
  // Unresolvable: the text after the last separator is still the best name.
  size_t start = path.size();
  while (start > 0 && !fs_.isPathSeparator(path[start - 1])) --start;
  return storedName(std::string_view(path).substr(start));
}

uint64_t ImgArchive::headerSize() const {
  return codec_ ? codec_->headerSize(entries_.size(), namesLength_) : 0xFFFFFFFFu;
}

Status ImgArchive::readEntryData(const ImgEntry& entry, void* buffer) {
  if (!dataFile_) return Status::InvalidArgument("no archive is open");
  const uint32_t length = dataLength(entry);
  size_t done = 0;
  Status status = dataFile_->read(uint64_t{entry.offset} * SECTOR, buffer, length, &done);
  if (!status.ok()) return status;
  if (done < length) std::memset(static_cast<char*>(buffer) + done, 0, length - done);
  return Status::OK();
}

// --- Opening -----------------------------------------------------------------

Status ImgArchive::open(const std::string& path) {
  close();
  Status status = openFiles(path);
  if (!status.ok()) close();
  return status;
}

Status ImgArchive::openFiles(const std::string& path) {
  namesLength_ = 0;
  companionPath_.clear();
  Status status = fs_.openFile(path, FileSystem::Mode::kReadWrite, &dataFile_);
  if (!status.ok()) return status;
  FullPath full;
  status = fs_.resolveFullPath(path, &full);
  if (!status.ok()) return status;
  fullPath_ = full.path;

  char magic[4];
  size_t got = 0;
  status = dataFile_->read(0, magic, sizeof magic, &got);
  if (!status.ok()) return status;

  if (got == 4 && std::memcmp(magic, kVersion2Magic, 4) == 0) {
    version_ = 2;
  } else {
    // A data file named like its own companion ("x.dir") has none: read as
    // its own directory, every edit would write entry data over the records.
    const std::string companion = companionPathOf(full);
    if (!companion.empty() && !dataFile_->isSameFileAs(companion) &&
        fs_.openFile(companion, FileSystem::Mode::kReadWrite, &dirFile_).ok()) {
      version_ = 1;
      companionPath_ = companion;
    } else if (got < 4) {
      return Status::Corrupt(path, "too short for an archive");
    } else {
      version_ = DecodeFixed32(magic) == kVersion3Magic ? 3 : 4;
    }
  }
  codec_ = codecFor(version_);
  return codec_->read(*dataFile_, dirFile_.get(), &entries_, &namesLength_);
}

// --- Creating ----------------------------------------------------------------

Status ImgArchive::create(uint32_t version, const std::string& path) {
  close();
  codec_ = codecFor(version);
  if (!codec_) {
    version_ = 0;
    return Status::InvalidArgument("no such version: " + std::to_string(version));
  }
  version_ = version;
  namesLength_ = 0;
  companionPath_.clear();
  Status status = createFiles(path);
  if (!status.ok()) close();
  return status;
}

Status ImgArchive::createFiles(const std::string& path) {
  FullPath full;
  Status status = fs_.resolveFullPath(path, &full);
  if (!status.ok()) return status;
  fullPath_ = full.path;
  if (codec_->hasCompanion()) {
    const std::string companion = companionPathOf(full);
    if (companion.empty())
      return Status::InvalidArgument("a version-1 archive needs a '.' in its file name");
    // A data file cannot be its own companion; refuse it untouched.
    const bool dataExisted = fs_.pathExists(fullPath_);
    if (dataExisted) {
      std::unique_ptr<File> existing;
      status = fs_.openFile(fullPath_, FileSystem::Mode::kRead, &existing);
      if (!status.ok()) return status;
      if (existing->isSameFileAs(companion))
        return Status::InvalidArgument("the data file would be its own companion");
    }
    status = fs_.openFile(companion, FileSystem::Mode::kCreateReadWrite, &dirFile_);
    if (!status.ok()) return status;
    if (!dataExisted && dirFile_->isSameFileAs(fullPath_)) {
      dirFile_.reset();
      fs_.deleteFile(companion);  // made just now, by this call
      return Status::InvalidArgument("the data file would be its own companion");
    }
    companionPath_ = companion;
  }
  status = fs_.openFile(fullPath_, FileSystem::Mode::kCreateReadWrite, &dataFile_);
  if (!status.ok()) return status;
  // A layout that is never written gets only the header area's length.
  if (!codec_->writable()) return dataFile_->setLength(roundUpToSector(headerSize()));
  return writeDirectoryTo(*dataFile_, dirFile_.get(), SizeStep::kApply);
}

}  // namespace draskel
