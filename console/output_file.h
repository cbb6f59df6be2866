// A file that a command writes for the user (an exported entry): written
// whole beside its place and then put there in one step, so that a failure
// leaves whatever was there before, and never written over the target of a
// link, which stays a link.
#ifndef DRASKEL_CONSOLE_OUTPUT_FILE_H_
#define DRASKEL_CONSOLE_OUTPUT_FILE_H_

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace draskel {

class OutputFile {
 public:
  explicit OutputFile(FileSystem& fs) : fs_(fs) {}
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares the file `path` names, which must be a regular file or
  // nothing: fails where it could not be replaced (a folder, a file this
  // program may not write) or the temporary file cannot be made. With
  // `isNew` the caller knows that nothing is at `path` (no link, no old
  // file), which spares looking.
  Status create(const std::string& path, bool isNew = false);
  File& file() { return *temp_; }
  // Puts the written file in its place.
  Status commit();
  // Deletes the temporary file, if any; the old file stays.
  void abandon();

 private:
  FileSystem& fs_;
  std::string target_, tempPath_;
  std::unique_ptr<File> temp_;
};

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_OUTPUT_FILE_H_
