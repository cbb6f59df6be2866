// Reading a piece of a file with plain system calls, for the benchmark
// tools that must cost no more than the bytes they move.
#ifndef DRASKEL_BENCH_READ_AT_H_
#define DRASKEL_BENCH_READ_AT_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace draskel::bench {

// `n` bytes of `path` from `at` into `out`; false unless all were read.
inline bool readAll(const std::string& path, uint64_t at, size_t n, std::vector<char>* out) {
  int f = ::open(path.c_str(), O_RDONLY);
  if (f < 0) return false;
  out->resize(n);
  const ssize_t r = ::pread(f, out->data(), n, static_cast<off_t>(at));
  ::close(f);
  return r == static_cast<ssize_t>(n);
}

}  // namespace draskel::bench

#endif  // DRASKEL_BENCH_READ_AT_H_
