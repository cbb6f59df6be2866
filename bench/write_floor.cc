// The physical floor of an edit workload: for each line of LIST, the least
// that moving the same bytes takes, one file at a time.
//
//   write_floor TARGET LIST [--sync]
//
//   w POSITION PATH   read PATH and write it into TARGET at POSITION (-1:
//                     behind what was written last, at the end)
//   x POSITION LENGTH PATH   read LENGTH bytes of TARGET at POSITION into a
//                     new file PATH
//
// With --sync each write is made durable before the next (fdatasync; the
// new files fsync), as an edit that lasts through a power loss must be.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_floor TARGET LIST [--sync]\n");
    return 2;
  }
  const bool sync = argc > 3 && std::string(argv[3]) == "--sync";
  const int target = ::open(argv[1], O_RDWR);
  if (target < 0) return 1;
  off_t end = ::lseek(target, 0, SEEK_END);
  std::ifstream list(argv[2]);
  std::string line;
  std::vector<char> buffer;
  while (std::getline(list, line)) {
    std::istringstream in(line);
    std::string kind, path;
    long long position = 0, length = 0;
    in >> kind >> position;
    if (kind == "x") in >> length;
    std::getline(in >> std::ws, path);
    if (kind == "w") {
      const int f = ::open(path.c_str(), O_RDONLY);
      if (f < 0) return 1;
      buffer.resize(static_cast<size_t>(::lseek(f, 0, SEEK_END)));
      if (::pread(f, buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(buffer.size()))
        return 1;
      ::close(f);
      const off_t at = position < 0 ? end : static_cast<off_t>(position);
      if (::pwrite(target, buffer.data(), buffer.size(), at) != static_cast<ssize_t>(buffer.size()))
        return 1;
      if (position < 0) end += static_cast<off_t>((buffer.size() + 2047) / 2048 * 2048);
      if (sync && ::fdatasync(target) != 0) return 1;
    } else if (kind == "x") {
      buffer.resize(static_cast<size_t>(length));
      if (::pread(target, buffer.data(), buffer.size(), static_cast<off_t>(position)) < 0) return 1;
      const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (f < 0 || ::write(f, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
        return 1;
      if (sync && ::fsync(f) != 0) return 1;
      ::close(f);
    }
  }
  ::close(target);
  return 0;
}
