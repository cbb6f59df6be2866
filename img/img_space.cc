// Where new data may go, and how much of the data file no entry uses.
#include <algorithm>

#include "img/img_archive.h"

namespace draskel {

std::vector<ImgArchive::Span> ImgArchive::entriesByOffset(int32_t excluded) const {
  std::vector<Span> spans;
  spans.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (excluded >= 0 && i == static_cast<size_t>(excluded)) continue;
    spans.push_back({entries_[i].offset, allocatedLength(entries_[i]) / SECTOR});
  }
  spans.insert(spans.end(), reserved_.begin(), reserved_.end());
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.sectors < b.sectors;
  });
  return spans;
}

uint64_t ImgArchive::findFreeSpace(int32_t index, uint32_t length) const {
  const uint64_t needed = roundUpToSector(length);
  const uint64_t headerEnd = roundUpToSector(headerSize());
  const std::vector<Span> spans = entriesByOffset(index);
  if (spans.empty()) return headerEnd;
  // A hole starts behind the furthest end seen so far, so that entries that
  // share an offset or overlap never get data placed inside them, and never
  // inside the header area, whatever a file from elsewhere holds there.
  uint64_t furthest = 0;
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    furthest = std::max(furthest, uint64_t{spans[i].offset} * SECTOR + uint64_t{spans[i].sectors} * SECTOR);
    const uint64_t start = std::max(furthest, headerEnd);
    const uint64_t next = uint64_t{spans[i + 1].offset} * SECTOR;
    if (next >= start && next - start >= needed) return start;
  }
  const Span& last = spans.back();
  furthest = std::max(furthest, uint64_t{last.offset} * SECTOR + uint64_t{last.sectors} * SECTOR);
  return std::max(furthest, headerEnd);
}

uint64_t ImgArchive::uselessSpace() const {
  if (!dataFile_) return 0;
  uint64_t fileLength = 0;
  if (!dataFile_->size(&fileLength)) return 0;
  // Bytes from the end of the header area to the end of the file that no
  // entry's sectors cover; a cursor walks them in order of position.
  uint64_t cursor = roundUpToSector(headerSize());
  uint64_t useless = 0;
  for (const Span& span : entriesByOffset(-1)) {
    const uint64_t start = std::min(uint64_t{span.offset} * SECTOR, fileLength);
    if (start > cursor) useless += start - cursor;
    cursor = std::max(cursor, uint64_t{span.offset} * SECTOR + uint64_t{span.sectors} * SECTOR);
  }
  if (fileLength > cursor) useless += fileLength - cursor;
  return useless;
}

}  // namespace draskel
