#include "installer/core/archive_names.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace draskel::install {

namespace {

constexpr size_t kRecordSize = 32;
constexpr size_t kNameField = 8;  // the name's place in a record

uint32_t fixed32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::string entryNameOf(std::string_view fileName) {
  return std::string(fileName.substr(0, kEntryNameLimit));
}

std::optional<uint64_t> directoryLength(std::string_view header) {
  if (header.size() < kArchiveHeaderSize || header.substr(0, 4) != "VER2") return std::nullopt;
  return kArchiveHeaderSize + uint64_t{kRecordSize} * fixed32(header, 4);
}

std::optional<std::vector<std::string>> directoryNames(std::string_view directory) {
  std::optional<uint64_t> length = directoryLength(directory);
  if (!length) return std::nullopt;
  const uint64_t count = (*length - kArchiveHeaderSize) / kRecordSize;
  if (count > 0 && directory.size() < *length - kRecordSize) return std::nullopt;
  std::vector<std::string> names;
  for (uint64_t i = 0; i < count; ++i) {
    size_t field = kArchiveHeaderSize + kRecordSize * i + kNameField;
    std::string_view name = field < directory.size() ? directory.substr(field) : std::string_view();
    name = name.substr(0, std::min(kEntryNameLimit, name.find('\0')));
    names.emplace_back(name);
  }
  return names;
}

bool sameEntryName(std::string_view a, std::string_view b) { return equalIgnoringCase(a, b); }

}  // namespace draskel::install
