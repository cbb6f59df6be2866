// The rollback journal beside an archive, "<data file>-journal": before an
// edit writes over any byte of the archive's files, the journal holds those
// bytes as they were, the files' lengths before and after, and a checksum
// of everything each write puts in place. Opening the archive after a kill
// or a power loss finds it and brings the files to the state before the
// edit, or, where every write of the edit is already in place, to the state
// after it. A version-1 rebuild leaves a journal of another kind between
// its two renames, which opening finishes.
//
// Layout (little-endian), written in one piece:
//   0   8  "DRSKJRN2" ("DRSKJRN1": the same with checksum64Format1)
//   8   u32 kind: 1 rollback, 2 roll-forward
//   12  u32 number of writes
//   16  u64 data file length before the edit, 24 u64 after it
//   32  u64 companion length before (all ones: no companion), 40 u64 after
//   48  u64 length of what follows the 64-byte head
//   56  u64 checksum of bytes 0-55 and of all that follows
//   64  per write: u8 file (0 data, 1 companion), 3 zero bytes, u32 length
//       of the bytes it replaced, u64 position, u64 length written, u64
//       checksum of the bytes written, then the bytes it replaced.
// A journal cut short, torn or of another format fails its checksum and
// counts as none: then nothing of its edit was written yet. Bytes behind the
// record (of an earlier, longer one) are no part of it.
#ifndef DRASKEL_IMG_JOURNAL_H_
#define DRASKEL_IMG_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "img/directory_codec.h"

namespace draskel {

inline constexpr char kJournalSuffix[] = "-journal";

inline constexpr uint32_t kJournalFormat = 2;

// A checksum of bytes: eight at a time, little-endian, on every system.
uint64_t checksum64(const char* data, size_t n);
// The checksum that a journal of `format` uses.
uint64_t journalChecksum(uint32_t format, const char* data, size_t n);

struct JournalWrite {
  ArchiveFile file = ArchiveFile::kData;
  uint64_t position = 0;
  uint64_t length = 0;         // bytes written
  uint64_t newChecksum = 0;    // of the bytes written
  std::string oldBytes;        // what they replaced, up to the old end of the file
};

struct JournalRecord {
  enum class Kind : uint32_t { kRollback = 1, kRollForward = 2 };

  Kind kind = Kind::kRollback;
  uint32_t format = kJournalFormat;  // as read; always written as kJournalFormat
  uint64_t oldDataLength = 0, newDataLength = 0;
  std::optional<uint64_t> oldCompanionLength, newCompanionLength;
  std::vector<JournalWrite> writes;

  std::string EncodeTo() const;
  // False when `bytes` do not start with one whole record.
  bool DecodeFrom(std::string_view bytes);
};

}  // namespace draskel

#endif  // DRASKEL_IMG_JOURNAL_H_
