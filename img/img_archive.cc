// The entry table and its look-ups; opening, creating and closing.
#include "img/img_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "img/img_format.h"
#include "platform/ascii_case.h"
#include "img/journal.h"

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
  return (dataFile_ && dataFile_->isSameFileAs(path)) || (dirFile_ && dirFile_->isSameFileAs(path));
}

void ImgArchive::close() {
  entries_.clear();
  dropIndexes();
  if (journal_) {
    // Emptied and synced before it goes: no power loss brings it back to
    // roll the next rebuild's file back.
    journal_->remove();
    journal_.reset();
  }
  if (dataFile_) {
    dataFile_->close();
    dataFile_.reset();
  }
  if (dirFile_) {
    dirFile_->close();
    dirFile_.reset();
  }
}

JournalFile& ImgArchive::journal() {
  if (!journal_) journal_ = std::make_unique<JournalFile>(fs_, realPath_ + kJournalSuffix);
  return *journal_;
}

// --- The table and its indexes --------------------------------------------------

ImgArchive::Span ImgArchive::spanOf(const ImgEntry& entry) const {
  const uint64_t start = uint64_t{entry.offset} * SECTOR;
  return {start, start + allocatedLength(entry)};
}

void ImgArchive::dropIndexes() {
  space_.reset();
  byHash_.reset();
}

const ImgArchive::NameIndex& ImgArchive::names() const {
  if (!byHash_) {
    byHash_.emplace();
    byHash_->reserve(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i) byHash_->emplace(entries_[i].hash, i);
  }
  return *byHash_;
}

std::vector<std::pair<uint64_t, uint64_t>> ImgArchive::spans() const {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(entries_.size());
  for (const ImgEntry& entry : entries_) {
    const Span span = spanOf(entry);
    spans.emplace_back(span.start, span.end);
  }
  return spans;
}

SpaceMap& ImgArchive::space() const {
  if (!space_) space_.emplace().assign(spans());
  return *space_;
}

void ImgArchive::placeEntry(uint32_t index, const ImgEntry& entry) {
  ImgEntry& current = entries_[index];
  const Span before = spanOf(current), after = spanOf(entry);
  if (space_ && (before.start != after.start || before.end != after.end)) {
    space_->remove(before.start, before.end);
    space_->add(after.start, after.end);
  }
  if (byHash_ && current.hash != entry.hash) {
    auto [first, last] = byHash_->equal_range(current.hash);
    for (auto it = first; it != last; ++it) {
      if (it->second == index) {
        byHash_->erase(it);
        break;
      }
    }
    byHash_->emplace(entry.hash, index);
  }
  current = entry;
}

std::string ImgArchive::checkIndexes() const {
  SpaceMap fresh;
  NameIndex hashes;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    const Span span = spanOf(entries_[i]);
    fresh.add(span.start, span.end);
    hashes.emplace(entries_[i].hash, i);
    if (entries_[i].hash != nameHash(entries_[i].name))
      return "entry " + std::to_string(i) + ": the hash is not that of its name";
  }
  if (!(fresh == space())) return "the spans by position differ from the table's";
  const NameIndex& held = names();
  if (hashes.size() != held.size()) return "the name index has another size";
  for (const auto& item : hashes) {
    auto [first, last] = held.equal_range(item.first);
    if (std::none_of(first, last, [&](const auto& at) { return at.second == item.second; }))
      return "entry " + std::to_string(item.second) + " is missing from the name index";
  }
  return std::string();
}

int32_t ImgArchive::findEntry(std::string_view name) const {
  if (entries_.empty()) return -1;
  name = untilNul(name);
  int32_t found = -1;
  auto [first, last] = names().equal_range(nameHash(name));
  for (auto it = first; it != last; ++it) {
    const int32_t index = static_cast<int32_t>(it->second);
    if ((found < 0 || index < found) && equalIgnoringCase(entries_[it->second].name, name))
      found = index;
  }
  return found;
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

Status ImgArchive::inspect(ArchiveAsRead* read) {
  if (!dataFile_ || !codec_) return Status::InvalidArgument("no archive is open");
  *read = ArchiveAsRead();
  read->version = version_;
  const Status status = dataFile_->size(&read->dataFileLength);
  if (!status.ok()) return status;
  return codec_->inspect(*dataFile_, dirFile_.get(), read);
}

// --- Opening -----------------------------------------------------------------

Status ImgArchive::open(const std::string& path, OpenMode mode) {
  close();
  Status status = openFiles(path, mode, false);
  if (!status.ok()) close();
  return status;
}

// Opens for writing where the system allows it, else for reading only.
Status ImgArchive::openArchiveFile(const std::string& path, std::unique_ptr<File>* file,
                                   bool* readOnly) {
  Status status = fs_.openFile(path, FileSystem::Mode::kReadWrite, file);
  *readOnly = false;
  if (status.code() == Status::Code::kPermissionDenied &&
      fs_.openFile(path, FileSystem::Mode::kRead, file).ok()) {
    *readOnly = true;
    return Status::OK();
  }
  return status;
}

// The lock is taken on the file that was opened; should the path name
// another file by then (a rebuild put a new one in place), this one is no
// longer the archive.
Status ImgArchive::lockDataFile(const std::string& path) {
  Status status = dataFile_->tryLock();
  if (status.ok() && !dataFile_->isSameFileAs(path))
    status = Status(Status::Code::kInUse, path, "replaced while it was being opened");
  return status;
}

Status ImgArchive::openFiles(const std::string& path, OpenMode mode, bool afterRollForward) {
  namesLength_ = 0;
  companionPath_.clear();
  FullPath full;
  Status status = fs_.resolveFullPath(path, &full);
  if (!status.ok()) return status;
  fullPath_ = full.path;
  status = fs_.resolveLinks(fullPath_, &realPath_);
  if (!status.ok()) return status;
  const bool inspect = mode == OpenMode::kInspect;
  std::optional<JournalRecord> record;
  if (inspect) {
    readOnly_ = true;
    status = fs_.openFile(path, FileSystem::Mode::kRead, &dataFile_);
    if (status.ok()) status = JournalFile::read(fs_, realPath_ + kJournalSuffix, &record);
  } else {
    status = openArchiveFile(path, &dataFile_, &readOnly_);
    if (status.ok()) status = lockDataFile(path);
  }
  if (!status.ok()) return status;

  // A data file named like its own companion ("x.dir") has none: read as
  // its own directory, every edit would write entry data over the records.
  const std::string companion = companionPathOf(full);
  bool companionReadOnly = false;
  if (!companion.empty() && !dataFile_->isSameFileAs(companion)) {
    const Status opened = inspect ? fs_.openFile(companion, FileSystem::Mode::kRead, &dirFile_)
                                  : openArchiveFile(companion, &dirFile_, &companionReadOnly);
    if (!opened.ok()) dirFile_.reset();
  }

  // A look at files that an edit is still changing would see a mix; one
  // whose journal is only left behind sees the files the edit left.
  if (inspect && record) {
    const bool done = record->kind == JournalRecord::Kind::kRollForward
                          ? !fs_.pathExists(realPath_ + kTempFileSuffix) &&
                                !fs_.pathExists(companion + kTempFileSuffix)
                          : journalEditDone(*record, *dataFile_, dirFile_.get());
    if (!done) return Status(Status::Code::kInUse, path, "an edit is in progress or was cut off");
  }
  bool reopen = false;
  if (!inspect) status = recover(companion, &reopen);
  if (!status.ok()) return status;
  if (reopen) {
    if (afterRollForward) return Status::Corrupt(path, "the journal could not be finished");
    close();
    return openFiles(path, mode, true);
  }

  char magic[4];
  size_t got = 0;
  status = dataFile_->read(0, magic, sizeof magic, &got);
  if (!status.ok()) return status;
  if (got == 4 && std::memcmp(magic, kVersion2Magic, 4) == 0) {
    version_ = 2;
    dirFile_.reset();
  } else if (dirFile_) {
    version_ = 1;
    companionPath_ = companion;
    readOnly_ = readOnly_ || companionReadOnly;
    status = fs_.resolveLinks(companion, &realCompanionPath_);
    if (!status.ok()) return status;
  } else if (got < 4) {
    return Status::Corrupt(path, "too short for an archive");
  } else {
    version_ = DecodeFixed32(magic) == kVersion3Magic ? 3 : 4;
  }
  codec_ = codecFor(version_);
  status = codec_->read(*dataFile_, dirFile_.get(), &entries_, &namesLength_);
  if (!status.ok()) return status;
  if (!readOnly_) removeLeftovers();
  dropIndexes();
  directory_ = isWritable() ? DirectoryState::kUnknown : DirectoryState::kOutOfStep;
  return Status::OK();
}

// Whether the files hold exactly the directory the codec would write for
// the table; where they do not (an archive from elsewhere, a record cut
// short, bytes behind the last name) the first edit writes it whole.
bool ImgArchive::directoryMatchesFiles() {
  DirectoryWrites writes;
  if (!codec_->describe(entries_, namesLength_, &writes).ok()) return false;
  std::string bytes;
  for (const FileWrite& write : writes.writes) {
    File* file = write.file == ArchiveFile::kData ? dataFile_.get() : dirFile_.get();
    bytes.resize(write.bytes.size());
    size_t done = 0;
    if (!file || !file->read(write.position, bytes.data(), bytes.size(), &done).ok() ||
        done != bytes.size() || bytes != write.bytes)
      return false;
  }
  uint64_t length = 0;
  return !writes.companionLength ||
         (dirFile_->size(&length).ok() && length == *writes.companionLength);
}

// Finishes or undoes what the journal says was cut off. A version-1
// rebuild cut off between its renames is finished here: the files then
// change and `*reopen` is set.
Status ImgArchive::recover(const std::string& companion, bool* reopen) {
  *reopen = false;
  const std::string journalPath = realPath_ + kJournalSuffix;
  if (!fs_.pathExists(journalPath)) return Status::OK();
  if (readOnly_)
    return Status(Status::Code::kPermissionDenied, fullPath_,
                  "an edit was cut off and the archive may not be written to finish it");
  bool rollForward = false;
  Status status = recoverFromJournal(fs_, journalPath, *dataFile_, dirFile_.get(), &rollForward);
  if (!status.ok() || !rollForward) return status;
  std::string realCompanion;
  status = fs_.resolveLinks(companion, &realCompanion);
  if (!status.ok()) return status;
  // Both new files are whole (they were synced before the journal was
  // written); put whichever is not yet in place there.
  for (const std::string& target : {realPath_, realCompanion}) {
    const std::string temp = target + kTempFileSuffix;
    if (fs_.pathExists(temp)) {
      status = fs_.replaceFile(temp, target);
      if (!status.ok()) return status;
    }
  }
  status = fs_.syncFolderOf(realPath_);
  if (status.ok()) status = JournalFile(fs_, journalPath).remove();
  *reopen = true;
  return status;
}

// Temporary files of a rebuild that was cut off: never the archive.
void ImgArchive::removeLeftovers() {
  for (const std::string* target : {&realPath_, &realCompanionPath_}) {
    if (target->empty() || (target == &realCompanionPath_ && companionPath_.empty())) continue;
    const std::string temp = *target + kTempFileSuffix;
    if (fs_.pathExists(temp)) fs_.deleteFile(temp);
  }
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
  readOnly_ = false;
  Status status = createFiles(path);
  if (!status.ok()) close();
  return status;
}

Status ImgArchive::createFiles(const std::string& path) {
  FullPath full;
  Status status = fs_.resolveFullPath(path, &full);
  if (!status.ok()) return status;
  fullPath_ = full.path;
  status = fs_.resolveLinks(fullPath_, &realPath_);
  if (!status.ok()) return status;
  std::string companion;
  if (codec_->hasCompanion()) {
    companion = companionPathOf(full);
    if (companion.empty())
      return Status::InvalidArgument("a version-1 archive needs a '.' in its file name");
    status = fs_.resolveLinks(companion, &realCompanionPath_);
    if (!status.ok()) return status;
  }
  // Both files are opened, and the data file locked, before either is
  // emptied; what this call made is deleted again when the other fails.
  const bool dataExisted = fs_.pathExists(fullPath_);
  const bool companionExisted = !companion.empty() && fs_.pathExists(companion);
  auto undoCreation = [&](Status failure) {
    dataFile_.reset();
    dirFile_.reset();
    if (!dataExisted) fs_.deleteFile(fullPath_);
    if (!companion.empty() && !companionExisted) fs_.deleteFile(companion);
    return failure;
  };
  status = fs_.openFile(fullPath_, FileSystem::Mode::kOpenOrCreate, &dataFile_);
  if (!status.ok()) return undoCreation(status);
  status = lockDataFile(fullPath_);
  if (!status.ok()) return undoCreation(status);
  if (!companion.empty()) {
    // A data file cannot be its own companion.
    if (dataFile_->isSameFileAs(companion))
      return undoCreation(Status::InvalidArgument("the data file would be its own companion"));
    status = fs_.openFile(companion, FileSystem::Mode::kOpenOrCreate, &dirFile_);
    if (!status.ok()) return undoCreation(status);
    companionPath_ = companion;
  }
  // Whatever was at the path before goes, with a journal or temporary files
  // left beside it: they belong to the old archive.
  status = JournalFile(fs_, realPath_ + kJournalSuffix).remove();
  if (!status.ok()) return status;
  removeLeftovers();
  status = dataFile_->setLength(0);
  if (status.ok() && dirFile_) status = dirFile_->setLength(0);
  if (!status.ok()) return status;
  // A layout that is never written gets only the header area's length.
  if (!codec_->writable()) return dataFile_->setLength(roundUpToSector(headerSize()));
  status = writeNewDirectory(*dataFile_, dirFile_.get(), true);
  directory_ = status.ok() ? DirectoryState::kInStep : DirectoryState::kOutOfStep;
  return status;
}

}  // namespace draskel
