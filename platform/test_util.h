// Helpers shared by the tests: a fresh folder per test and whole-file I/O.
#ifndef DRASKEL_PLATFORM_TEST_UTIL_H_
#define DRASKEL_PLATFORM_TEST_UTIL_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace draskel::testing {

// The file, or null when it does not open.
inline std::unique_ptr<File> openOrNull(const std::string& path, FileSystem::Mode mode,
                                        FileSystem& fs = defaultFileSystem()) {
  std::unique_ptr<File> file;
  fs.openFile(path, mode, &file);
  return file;
}

// A new, empty folder that is removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("draskel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as text for the platform layer.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// `n` bytes that differ from seed to seed and do not repeat in short runs.
inline std::string patternBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// prefix, the number, suffix (built by appending: GCC 12 warns wrongly
// about a literal followed by +).
inline std::string numbered(const char* prefix, int number, const char* suffix) {
  std::string name = prefix;
  name += std::to_string(number);
  name += suffix;
  return name;
}

// Up to `n` bytes of `file` at `at`, or "<error>".
inline std::string readAt(File& file, uint64_t at, size_t n) {
  std::string out(n, '?');
  size_t done = 0;
  if (!file.read(at, out.data(), n, &done)) return "<error>";
  out.resize(done);
  return out;
}

inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace draskel::testing

#endif  // DRASKEL_PLATFORM_TEST_UTIL_H_
