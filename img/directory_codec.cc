#include "img/directory_codec.h"

namespace draskel {

const DirectoryCodec& version1Codec();
const DirectoryCodec& version2Codec();
const DirectoryCodec& version3Codec();
const DirectoryCodec& version4Codec();

const DirectoryCodec* codecFor(uint32_t version) {
  switch (version) {
    case 1: return &version1Codec();
    case 2: return &version2Codec();
    case 3: return &version3Codec();
    case 4: return &version4Codec();
    default: return nullptr;
  }
}

Status readHeaderBytes(File& data, char* bytes, size_t size, uint64_t* fileLength) {
  Status status = data.size(fileLength);
  if (!status.ok()) return status;
  size_t done = 0;
  status = data.read(0, bytes, size, &done);
  if (!status.ok()) return status;
  if (done != size) return Status::Corrupt(data.path(), "the header is cut short");
  return Status::OK();
}

uint64_t namesLengthOf(const std::vector<ImgEntry>& entries) {
  uint64_t length = 0;
  for (const ImgEntry& entry : entries) length += entry.name.size() + 1;
  return length;
}

}  // namespace draskel
