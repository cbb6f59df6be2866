// The entry names of a game archive, which the installer reads before it
// writes Install.dat: a name that is not in the archive has no original to
// back up. The game's archives are of version 2: "VER2", the number of
// entries (4 bytes, little-endian), then one 32-byte record per entry
// (offset 4 bytes, sizes 2 + 2 bytes, the name in 24 bytes ending with a
// zero byte) from byte 8 on.
#ifndef DRASKEL_INSTALLER_CORE_ARCHIVE_NAMES_H_
#define DRASKEL_INSTALLER_CORE_ARCHIVE_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace draskel::install {

inline constexpr size_t kArchiveHeaderSize = 8;
// An entry name holds at most this many characters; the console cuts a
// longer file name to it.
inline constexpr size_t kEntryNameLimit = 23;

// The name a payload file gets as an entry.
std::string entryNameOf(std::string_view fileName);

// How many bytes from the start hold the directory, for the archive's first
// kArchiveHeaderSize bytes; none when they are not of version 2.
std::optional<uint64_t> directoryLength(std::string_view header);

// The names in a directory read from the archive's start, as the console
// reads them: the last record may be cut short by the end of the file, no
// other. None when the bytes are not a version-2 directory.
std::optional<std::vector<std::string>> directoryNames(std::string_view directory);

// ASCII letters compare without regard to case, as the console finds
// entries.
bool sameEntryName(std::string_view a, std::string_view b);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_ARCHIVE_NAMES_H_
