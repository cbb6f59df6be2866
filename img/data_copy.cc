#include "img/data_copy.h"

#include <algorithm>
#include <cstring>

namespace draskel {

Status copyData(File& from, uint64_t source, File& to, uint64_t destination, uint64_t length,
                std::vector<char>* buffer) {
  // The system copies what it can without a round trip through this
  // process; the buffer takes the rest, zeros past the end of `from`
  // included, and meets any write error again to report it.
  uint64_t copied = to.copyInSystem(from, source, destination, length);
  if (copied == length) return Status::success();
  const size_t chunkLimit = static_cast<size_t>(std::min<uint64_t>(length - copied, kCopyChunk));
  if (buffer->size() < chunkLimit) buffer->resize(chunkLimit);
  while (copied < length) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - copied, chunkLimit));
    size_t done = 0;
    Status status = from.read(source + copied, buffer->data(), chunk, &done);
    if (!status.ok()) return status;
    if (done < chunk) std::memset(buffer->data() + done, 0, chunk - done);
    status = to.write(destination + copied, buffer->data(), chunk);
    if (!status.ok()) return status;
    copied += chunk;
  }
  return Status::success();
}

}  // namespace draskel
