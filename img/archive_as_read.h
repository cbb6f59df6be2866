// An archive as its files hold it, read again without cutting or
// repairing anything: what a check of the archive looks at.
#ifndef DRASKEL_IMG_ARCHIVE_AS_READ_H_
#define DRASKEL_IMG_ARCHIVE_AS_READ_H_

#include <cstdint>
#include <string>
#include <vector>

namespace draskel {

struct RecordAsRead {
  std::string name;       // the name field's bytes up to its first zero byte, or all of them
  bool nameEnded = true;  // a zero byte ended the name inside its field
  uint32_t offset = 0;    // first sector
  uint64_t length = 0;    // bytes of data, as an export gives them
  // Versions 1-2: the record's two sizes in sectors; the second, when not
  // zero, is the one this engine uses, while other readers take the first.
  uint16_t sizeSectors = 0;
  uint16_t altSizeSectors = 0;
};

struct ArchiveAsRead {
  // Bytes at the start of the data file that the directory takes as the
  // files state it (0 for version 1, whose directory is a file of its own).
  uint64_t headerSize = 0;
  uint64_t dataFileLength = 0;
  // What the directory's layout does not allow, one sentence each, from
  // the archive's codec.
  std::vector<std::string> directoryProblems;
  std::vector<RecordAsRead> records;
};

}  // namespace draskel

#endif  // DRASKEL_IMG_ARCHIVE_AS_READ_H_
