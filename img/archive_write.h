// The words that the codecs, the journal and the owner of the archive's
// files share: which file of an archive, and one write to it.
#ifndef DRASKEL_IMG_ARCHIVE_WRITE_H_
#define DRASKEL_IMG_ARCHIVE_WRITE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace draskel {

// The files of an archive: the data file, and for version 1 its companion.
enum class ArchiveFile { kData, kCompanion };
inline constexpr size_t kArchiveFileCount = 2;

inline size_t indexOf(ArchiveFile file) { return file == ArchiveFile::kData ? 0 : 1; }

struct FileWrite {
  ArchiveFile file;
  uint64_t position;
  std::string bytes;
};

}  // namespace draskel

#endif  // DRASKEL_IMG_ARCHIVE_WRITE_H_
