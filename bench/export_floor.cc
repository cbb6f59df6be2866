// The physical floor of exporting every entry of an archive to a file of
// its own: for each directory record, one read of the entry's sectors, one
// file created, one write, one close; nothing else.
//
//   export_floor ARCHIVE.img OUTDIR
//
// Reads the version-2 directory, or the version-1 companion ".dir" file
// when the archive does not begin with "VER2".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/read_at.h"
#include "img/img_format.h"

using namespace draskel;
using draskel::bench::readAll;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_floor ARCHIVE.img OUTDIR\n");
    return 2;
  }
  const std::string archive = argv[1], outDir = argv[2];
  std::vector<char> head, records;
  if (!readAll(archive, 0, 8, &head)) return 1;
  if (std::memcmp(head.data(), kVersion2Magic, 4) == 0) {
    if (!readAll(archive, 8, size_t{decodeFixed32(head.data() + 4)} * DirectoryRecord::kSize,
                 &records))
      return 1;
  } else {
    const std::string dir = archive.substr(0, archive.rfind('.') + 1) + "dir";
    int f = ::open(dir.c_str(), O_RDONLY);
    if (f < 0) return 1;
    const off_t length = ::lseek(f, 0, SEEK_END);
    ::close(f);
    if (!readAll(dir, 0, static_cast<size_t>(length), &records)) return 1;
  }
  const int data = ::open(archive.c_str(), O_RDONLY);
  if (data < 0) return 1;
  std::vector<char> buffer;
  ImgEntry record;
  for (size_t at = 0; at + DirectoryRecord::kSize <= records.size(); at += DirectoryRecord::kSize) {
    DirectoryRecord::decodeFrom(records.data() + at, &record);
    const uint32_t sectors =
        record.altSizeSectors != 0 ? record.altSizeSectors : record.sizeSectors;
    buffer.resize(size_t{sectors} * 2048);
    if (::pread(data, buffer.data(), buffer.size(),
                static_cast<off_t>(uint64_t{record.offset} * 2048)) < 0)
      return 1;
    const std::string path = outDir + "/" + record.name;
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0 ||
        ::write(out, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
      return 1;
    ::close(out);
  }
  ::close(data);
  return 0;
}
