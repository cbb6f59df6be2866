// One edit's writes to an archive's files, made all or not at all through
// the rollback journal (journal.h).
#ifndef DRASKEL_IMG_TRANSACTION_H_
#define DRASKEL_IMG_TRANSACTION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "img/directory_codec.h"
#include "img/journal.h"
#include "platform/file_system.h"

namespace draskel {

// How far an edit's result is sure to last once it is reported.
enum class Durability {
  kKillSafe,  // a killed program leaves the old archive or the new one
  kDurable,   // so does a power loss: every edit syncs in order
};

// The journal file of one archive, kept open while the archive is edited:
// it is emptied after each edit rather than deleted, so that only its first
// creation needs its folder synced.
class JournalFile {
 public:
  JournalFile(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~JournalFile();

  const std::string& path() const { return path_; }
  // Puts `bytes` in place as the whole journal, durable when asked.
  Status write(std::string_view bytes, Durability durability);
  // The journal counts as none from here on; cheap, not synced.
  Status clear();
  // Deletes the journal such that no power loss can bring its last content
  // back: emptied and synced first.
  Status remove();

  // The record at `path`, or none when there is no journal or it is not
  // whole.
  static Status read(FileSystem& fs, const std::string& path, std::optional<JournalRecord>* record);

 private:
  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<File> file_;
};

class Transaction {
 public:
  Transaction(File& data, File* companion) : data_(data), companion_(companion) {}

  // Planned writes, made in this order. Borrowed bytes must stay valid
  // until commit returns.
  void write(ArchiveFile file, uint64_t position, std::string_view bytes);
  void write(ArchiveFile file, uint64_t position, std::string bytes);
  // The file's length once the writes are made: it is cut or extended to it.
  void setLength(ArchiveFile file, uint64_t length);
  // Where the planned writes to `file` end; 0 when there are none.
  uint64_t endOfWrites(ArchiveFile file) const;

  // Writes the journal, then the writes and lengths, then empties the
  // journal. On a failure puts every byte and length back and empties the
  // journal; `*mustReopen` is set when even that failed, and the journal
  // then stays for the next open to finish.
  Status commit(JournalFile& journal, Durability durability, bool* mustReopen);

 private:
  struct Planned {
    ArchiveFile file;
    uint64_t position;
    std::string_view bytes;
  };

  File* fileOf(ArchiveFile file) { return file == ArchiveFile::kData ? &data_ : companion_; }
  Status prepare(JournalRecord* record);
  Status apply(const JournalRecord& record, Durability durability);
  // Puts back what `record` saved.
  Status undo(const JournalRecord& record, Durability durability);

  File& data_;
  File* companion_;
  std::vector<Planned> writes_;
  std::vector<std::unique_ptr<std::string>> owned_;
  std::optional<uint64_t> dataLength_, companionLength_;
};

// True when every write of `record` is in place in the files and they
// have the lengths it gives them: the files are then the edit's result.
bool journalEditDone(const JournalRecord& record, File& data, File* companion);

// Brings the files of an archive to a whole state with the journal at
// `journalPath`, if there is one: the state after its edit where every
// write is in place, else the state before it. Then deletes the journal.
// A roll-forward journal is left to the caller (`*rollForward` set).
Status recoverFromJournal(FileSystem& fs, const std::string& journalPath, File& data,
                          File* companion, bool* rollForward);

}  // namespace draskel

#endif  // DRASKEL_IMG_TRANSACTION_H_
