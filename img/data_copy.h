// Copying runs of bytes between files through a bounded buffer.
#ifndef DRASKEL_IMG_DATA_COPY_H_
#define DRASKEL_IMG_DATA_COPY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace draskel {

// The largest piece held in memory at once.
inline constexpr size_t kCopyChunk = size_t{4} << 20;

// Copies `length` bytes from `source` in `from` to `destination` in `to`
// (which may be the same file, when the two runs do not overlap). Bytes
// that `from` does not hold are written as zeros. `buffer` is reused
// between calls and grows to at most kCopyChunk bytes. Fails on a read or
// write error.
Status copyData(File& from, uint64_t source, File& to, uint64_t destination, uint64_t length,
                std::vector<char>* buffer);

}  // namespace draskel

#endif  // DRASKEL_IMG_DATA_COPY_H_
