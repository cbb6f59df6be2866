// What -check finds in an archive: the faults that would hurt a game or
// another tool, from a plain description of what the files hold.
#ifndef DRASKEL_CONSOLE_ARCHIVE_PROBLEMS_H_
#define DRASKEL_CONSOLE_ARCHIVE_PROBLEMS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace draskel {

// One directory record as the files hold it, before anything is repaired.
struct RecordAsRead {
  std::string name;       // the name field's bytes up to its first zero byte, or all of them
  bool nameEnded = true;  // a zero byte ended the name inside its field
  uint32_t offset = 0;    // first sector
  uint64_t length = 0;    // bytes of data, as an export gives them
  // Versions 1-2: the record's two sizes in sectors; the second, when not
  // zero, is the one this console uses, while other readers take the first.
  uint16_t sizeSectors = 0;
  uint16_t altSizeSectors = 0;
};

struct ArchiveAsRead {
  uint32_t version = 0;
  // Bytes at the start of the data file that the format keeps for itself
  // (0 for version 1, whose data file has no header).
  uint64_t headerSize = 0;
  uint64_t dataFileLength = 0;
  // The directory's own length and how much of it its records and names
  // took: version 1 the companion file's length and 32 bytes a whole
  // record; version 2 the 8 + 32 bytes a record that its count asks for and
  // the part of them that the file holds; versions 3-4 the header's 20
  // bytes and table size, and the 20 + 16 bytes a record and the names.
  uint64_t directoryLength = 0;
  uint64_t directoryUsed = 0;
  std::vector<RecordAsRead> records;
};

// One line per problem, without a severity prefix or an end of line, in the
// order: the directory, then each entry in table order. Entries are named
// by their place in the table, counted from 1 as -list shows them, and by
// their name. An entry that overlaps others is reported once, beside the
// entry before it that it overlaps.
std::vector<std::string> findArchiveProblems(const ArchiveAsRead& archive);

// "No problems found.", "1 problem found." or "N problems found."
std::string problemCountLine(size_t problems);

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_ARCHIVE_PROBLEMS_H_
