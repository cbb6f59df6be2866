// Commands that move files into and out of the open archive's entries.
#include <memory>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/console.h"
#include "console/message.h"
#include "platform/file.h"

namespace draskel {

namespace {

const char kWriteFailed[] = "Unable to write to IMG archive.";

// Loads a whole file for -add and -import. Files of kMaxEntryBytes or more
// cannot be described by a directory record. A file that cannot be read
// completely, one that shrinks while it is read included, fails.
bool readWholeFile(const std::string& path, std::vector<char>& data) {
  std::unique_ptr<File> file = File::open(path, File::Mode::kRead);
  uint64_t length = 0;
  if (!file || !file->size(&length) || length >= kMaxEntryBytes) return false;
  data.resize(static_cast<size_t>(length));
  size_t done = 0;
  return file->read(data.data(), data.size(), &done) && done == data.size();
}

// Reads the file argument of -add and -import and checks that the archive
// can take it.
bool readFileForEntry(Console& console, Cursor& cursor, std::string& path,
                      std::vector<char>& data) {
  if (!readQuotedString(console.out(), path, cursor)) return false;
  path = asText(path);
  if (!console.requireOpenArchive() || !requireWritableArchive(console)) return false;
  if (!readWholeFile(path, data)) {
    printMessage(console.out(), MessageSeverity::Error, "Unable to read file %hs", {path});
    return false;
  }
  return true;
}

// Finds the entry that a command names, or says that there is none.
int32_t findNamedEntry(Console& console, const std::string& name, const char* missingFormat) {
  int32_t index = console.archive().findEntry(name);
  if (index < 0) printMessage(console.out(), MessageSeverity::Error, missingFormat, {name});
  return index;
}

}  // namespace

bool requireWritableArchive(Console& console) {
  if (console.archive().isWritable()) return true;
  printMessage(console.out(), MessageSeverity::Error,
               "This IMG archive has an unknown version, it can't be modified.");
  return false;
}

bool runAdd(Console& console, Cursor& cursor) {
  std::string path;
  std::vector<char> data;
  if (!readFileForEntry(console, cursor, path, data)) return false;
  ImgArchive& archive = console.archive();
  std::string name = archive.entryNameFromPath(path);
  if (!archive.addEntry(data.data(), static_cast<uint32_t>(data.size()), name)) {
    printMessage(console.out(), MessageSeverity::Error, kWriteFailed);
    return false;
  }
  console.out().line("Added new file: " + name);
  return false;
}

bool runImport(Console& console, Cursor& cursor) {
  std::string path;
  std::vector<char> data;
  if (!readFileForEntry(console, cursor, path, data)) return false;
  ImgArchive& archive = console.archive();
  std::string name = archive.entryNameFromPath(path);
  uint32_t length = static_cast<uint32_t>(data.size());
  int32_t index = archive.findEntry(name);
  bool ok;
  if (index >= 0) {
    printMessage(console.out(), MessageSeverity::Warning,
                 "File %hs already exists in archive, overwriting it", {name});
    ok = archive.replaceEntryData(static_cast<uint32_t>(index), data.data(), length);
  } else {
    ok = archive.addEntry(data.data(), length, name);
  }
  if (!ok) {
    printMessage(console.out(), MessageSeverity::Error, kWriteFailed);
    return false;
  }
  console.out().line("Imported file: " + name);
  return false;
}

bool runExport(Console& console, Cursor& cursor) {
  std::string name, path;
  if (!readQuotedString(console.out(), name, cursor)) return false;
  if (!readQuotedString(console.out(), path, cursor)) return false;
  name = asText(name);
  path = asText(path);
  if (!console.requireOpenArchive()) return false;
  ImgArchive& archive = console.archive();
  int32_t index = findNamedEntry(console, name, "File %hs does not exist in archive.");
  if (index < 0) return false;
  const ImgEntry& entry = archive.entryAt(static_cast<uint32_t>(index));
  // readEntryData fills every byte: no zero fill first.
  const size_t length = archive.dataLength(entry);
  const std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(length);

  // Creating the output empties it first: never let that be the archive.
  std::unique_ptr<File> file =
      archive.holdsFile(path) ? nullptr : File::open(path, File::Mode::kCreateReadWrite);
  if (!file) {
    printMessage(console.out(), MessageSeverity::Error, "Unable to create \"%hs\"", {path});
    return false;
  }
  if (!archive.readEntryData(entry, data.get())) {
    // Leave no file that looks like a complete copy.
    file.reset();
    deleteFile(path);
    printMessage(console.out(), MessageSeverity::Error, "Unable to read from IMG archive.");
    return false;
  }
  if (!file->write(data.get(), length) || !file->close()) {
    file.reset();
    deleteFile(path);
    printMessage(console.out(), MessageSeverity::Error, "Unable to write \"%hs\"", {path});
    return false;
  }
  console.out().line("File " + name + " exported successfully");
  return false;
}

bool runRename(Console& console, Cursor& cursor) {
  std::string name, newName;
  if (!readQuotedString(console.out(), name, cursor)) return false;
  if (!readQuotedString(console.out(), newName, cursor)) return false;
  name = asText(name);
  newName = asText(newName);
  if (!console.requireOpenArchive() || !requireWritableArchive(console)) return false;
  ImgArchive& archive = console.archive();
  int32_t index = findNamedEntry(console, name, "File %hs does not exist in archive");
  if (index < 0) return false;
  if (!archive.renameEntry(static_cast<uint32_t>(index), newName)) {
    printMessage(console.out(), MessageSeverity::Error, kWriteFailed);
    return false;
  }
  console.out().line("Renamed file " + name + " to " +
                     archive.entryAt(static_cast<uint32_t>(index)).name);
  return false;
}

bool runDelete(Console& console, Cursor& cursor) {
  std::string name;
  if (!readQuotedString(console.out(), name, cursor)) return false;
  name = asText(name);
  if (!console.requireOpenArchive() || !requireWritableArchive(console)) return false;
  int32_t index = findNamedEntry(console, name, "File %hs does not exist in archive");
  if (index < 0) return false;
  if (!console.archive().removeEntry(index)) {
    printMessage(console.out(), MessageSeverity::Error, kWriteFailed);
    return false;
  }
  console.out().line("Removed file " + name);
  return false;
}

}  // namespace draskel
