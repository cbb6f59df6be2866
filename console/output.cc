#include "console/output.h"

#include <cstdio>

namespace draskel {

void StdoutOutput::write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void StdoutOutput::flush() { std::fflush(stdout); }

std::unique_ptr<FileOutput> FileOutput::create(const std::string& path) {
  // Text mode, as standard output is.
  std::FILE* file = std::fopen(path.c_str(), "w");
  return file ? std::unique_ptr<FileOutput>(new FileOutput(file)) : nullptr;
}

FileOutput::~FileOutput() { std::fclose(file_); }

void FileOutput::write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

void FileOutput::flush() { std::fflush(file_); }

}  // namespace draskel
