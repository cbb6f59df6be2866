#include "img/transaction.h"

#include <algorithm>

namespace draskel {

namespace {

Status readExactly(File& file, uint64_t position, size_t n, std::string* out) {
  out->resize(n);
  size_t done = 0;
  Status status = file.read(position, out->data(), n, &done);
  if (status.ok() && done != n) return Status::IOError(file.path(), "the file ended early");
  return status;
}

}  // namespace

// --- The journal file ------------------------------------------------------------

JournalFile::~JournalFile() = default;

Status JournalFile::write(std::string_view bytes, Durability durability) {
  if (!file_) {
    Status status = fs_.openFile(path_, FileSystem::Mode::kCreateReadWrite, &file_);
    // A new name is durable only once its folder is synced; this happens
    // once, as the file stays for every later edit.
    if (status.ok() && durability == Durability::kDurable) status = fs_.syncFolderOf(path_);
    if (!status.ok()) {
      file_.reset();
      return status;
    }
  }
  Status status = file_->write(0, bytes.data(), bytes.size());
  if (status.ok() && durability == Durability::kDurable) status = file_->sync();
  return status;
}

Status JournalFile::clear() { return file_ ? file_->setLength(0) : Status::OK(); }

Status JournalFile::remove() {
  if (!file_) {
    if (!fs_.pathExists(path_)) return Status::OK();
    Status status = fs_.openFile(path_, FileSystem::Mode::kReadWrite, &file_);
    if (!status.ok()) return status;
  }
  Status status = file_->setLength(0);
  if (status.ok()) status = file_->sync();
  if (status.ok()) status = file_->close();
  file_.reset();
  if (status.ok()) status = fs_.deleteFile(path_);
  return status;
}

Status JournalFile::read(FileSystem& fs, const std::string& path,
                         std::optional<JournalRecord>* record) {
  record->reset();
  if (!fs.pathExists(path)) return Status::OK();
  std::unique_ptr<File> file;
  Status status = fs.openFile(path, FileSystem::Mode::kRead, &file);
  uint64_t length = 0;
  if (status.ok()) status = file->size(&length);
  std::string bytes;
  if (status.ok()) status = readExactly(*file, 0, static_cast<size_t>(length), &bytes);
  if (!status.ok()) return status;
  JournalRecord decoded;
  if (decoded.DecodeFrom(bytes)) *record = std::move(decoded);
  return Status::OK();
}

// --- Transactions ------------------------------------------------------------------

void Transaction::write(ArchiveFile file, uint64_t position, std::string_view bytes) {
  if (!bytes.empty()) writes_.push_back({file, position, bytes});
}

void Transaction::write(ArchiveFile file, uint64_t position, std::string bytes) {
  owned_.push_back(std::make_unique<std::string>(std::move(bytes)));
  write(file, position, std::string_view(*owned_.back()));
}

void Transaction::setLength(ArchiveFile file, uint64_t length) {
  (file == ArchiveFile::kData ? dataLength_ : companionLength_) = length;
}

uint64_t Transaction::endOfWrites(ArchiveFile file) const {
  uint64_t end = 0;
  for (const Planned& w : writes_) {
    if (w.file == file) end = std::max(end, w.position + w.bytes.size());
  }
  return end;
}

Status Transaction::prepare(JournalRecord* record) {
  record->kind = JournalRecord::Kind::kRollback;
  Status status = data_.size(&record->oldDataLength);
  if (!status.ok()) return status;
  if (companion_) {
    uint64_t length = 0;
    status = companion_->size(&length);
    if (!status.ok()) return status;
    record->oldCompanionLength = length;
  }
  uint64_t dataEnd = record->oldDataLength, companionEnd = record->oldCompanionLength.value_or(0);
  for (const Planned& w : writes_) {
    File* file = fileOf(w.file);
    if (!file) return Status::InvalidArgument("the archive has no companion file");
    const uint64_t oldLength = w.file == ArchiveFile::kData ? record->oldDataLength
                                                            : record->oldCompanionLength.value_or(0);
    JournalWrite& jw = record->writes.emplace_back();
    jw.file = w.file;
    jw.position = w.position;
    jw.length = w.bytes.size();
    jw.newChecksum = checksum64(w.bytes.data(), w.bytes.size());
    if (w.position < oldLength) {
      const uint64_t n = std::min<uint64_t>(w.bytes.size(), oldLength - w.position);
      status = readExactly(*file, w.position, static_cast<size_t>(n), &jw.oldBytes);
      if (!status.ok()) return status;
    }
    uint64_t& end = w.file == ArchiveFile::kData ? dataEnd : companionEnd;
    end = std::max(end, w.position + w.bytes.size());
  }
  record->newDataLength = dataLength_.value_or(dataEnd);
  if (companion_) record->newCompanionLength = companionLength_.value_or(companionEnd);
  // What a cut takes away is kept too: a length is set with the writes, and
  // putting it back must find those bytes.
  auto keepCut = [&](ArchiveFile f, File* file, uint64_t oldLength, uint64_t newLength) {
    if (newLength >= oldLength) return Status::OK();
    JournalWrite& jw = record->writes.emplace_back();
    jw.file = f;
    jw.position = newLength;
    jw.newChecksum = checksum64(nullptr, 0);
    return readExactly(*file, newLength, static_cast<size_t>(oldLength - newLength), &jw.oldBytes);
  };
  status = keepCut(ArchiveFile::kData, &data_, record->oldDataLength, record->newDataLength);
  if (status.ok() && companion_)
    status = keepCut(ArchiveFile::kCompanion, companion_, *record->oldCompanionLength,
                     *record->newCompanionLength);
  return status;
}

Status Transaction::apply(const JournalRecord& record, Durability durability) {
  bool dataTouched = false, companionTouched = false;
  for (const Planned& w : writes_) {
    Status status = fileOf(w.file)->write(w.position, w.bytes.data(), w.bytes.size());
    if (!status.ok()) return status;
    (w.file == ArchiveFile::kData ? dataTouched : companionTouched) = true;
  }
  auto setLength = [](File* file, uint64_t length, bool* touched) {
    uint64_t now = 0;
    Status status = file->size(&now);
    if (status.ok() && now != length) {
      status = file->setLength(length);
      *touched = true;
    }
    return status;
  };
  Status status = setLength(&data_, record.newDataLength, &dataTouched);
  if (status.ok() && companion_)
    status = setLength(companion_, *record.newCompanionLength, &companionTouched);
  if (status.ok() && durability == Durability::kDurable) {
    if (dataTouched) status = data_.sync();
    if (status.ok() && companionTouched) status = companion_->sync();
  }
  return status;
}

Status Transaction::undo(const JournalRecord& record, Durability durability) {
  Status status;
  for (auto w = record.writes.rbegin(); w != record.writes.rend() && status.ok(); ++w) {
    if (!w->oldBytes.empty())
      status = fileOf(w->file)->write(w->position, w->oldBytes.data(), w->oldBytes.size());
  }
  if (status.ok()) status = data_.setLength(record.oldDataLength);
  if (status.ok() && companion_) status = companion_->setLength(*record.oldCompanionLength);
  if (status.ok() && durability == Durability::kDurable) status = data_.sync();
  if (status.ok() && companion_ && durability == Durability::kDurable) status = companion_->sync();
  return status;
}

Status Transaction::commit(JournalFile& journal, Durability durability, bool* mustReopen) {
  *mustReopen = false;
  JournalRecord record;
  Status status = prepare(&record);
  if (!status.ok()) return status;
  status = journal.write(record.EncodeTo(), durability);
  if (!status.ok()) {
    journal.clear();  // a journal cut short counts as none anyway
    return status;
  }
  status = apply(record, durability);
  if (status.ok()) {
    // Should this fail, the journal still finds every write in place and
    // keeps them.
    journal.clear();
    return status;
  }
  if (undo(record, durability).ok()) {
    journal.clear();
  } else {
    *mustReopen = true;
  }
  return status;
}

// --- Recovery ----------------------------------------------------------------------

namespace {

bool writesInPlace(const JournalRecord& record, File& data, File* companion) {
  std::string bytes;
  for (const JournalWrite& w : record.writes) {
    File* file = w.file == ArchiveFile::kData ? &data : companion;
    if (!file || !readExactly(*file, w.position, static_cast<size_t>(w.length), &bytes).ok() ||
        journalChecksum(record.format, bytes.data(), bytes.size()) != w.newChecksum)
      return false;
  }
  return true;
}

}  // namespace

bool journalEditDone(const JournalRecord& record, File& data, File* companion) {
  if (record.kind != JournalRecord::Kind::kRollback || !writesInPlace(record, data, companion))
    return false;
  uint64_t length = 0;
  if (!data.size(&length).ok() || length != record.newDataLength) return false;
  if (!record.newCompanionLength) return true;
  return companion && companion->size(&length).ok() && length == *record.newCompanionLength;
}

Status recoverFromJournal(FileSystem& fs, const std::string& journalPath, File& data,
                          File* companion, bool* rollForward) {
  *rollForward = false;
  std::optional<JournalRecord> record;
  Status status = JournalFile::read(fs, journalPath, &record);
  if (!status.ok()) return status;
  JournalFile journal(fs, journalPath);
  if (!record) return journal.remove();  // none, or nothing of its edit was written
  if (record->kind == JournalRecord::Kind::kRollForward) {
    *rollForward = true;
    return Status::OK();
  }
  auto fileOf = [&](ArchiveFile f) { return f == ArchiveFile::kData ? &data : companion; };
  if (record->oldCompanionLength && !companion)
    return Status::Corrupt(journalPath, "the journal names a companion file that is missing");

  // Where every write of the edit is in place, the edit is kept.
  const bool complete = writesInPlace(*record, data, companion);
  if (!complete) {
    for (auto w = record->writes.rbegin(); w != record->writes.rend(); ++w) {
      if (w->oldBytes.empty()) continue;
      status = fileOf(w->file)->write(w->position, w->oldBytes.data(), w->oldBytes.size());
      if (!status.ok()) return status;
    }
  }
  status = data.setLength(complete ? record->newDataLength : record->oldDataLength);
  if (status.ok() && companion && record->oldCompanionLength)
    status = companion->setLength(complete ? *record->newCompanionLength
                                           : *record->oldCompanionLength);
  if (status.ok()) status = data.sync();
  if (status.ok() && companion) status = companion->sync();
  if (status.ok()) status = journal.remove();
  return status;
}

}  // namespace draskel
