// Where new data may go, and how much of the data file no entry uses.
#include <algorithm>
#include <cstring>

#include "img/img_archive.h"

namespace draskel {

namespace {

// Offset first, then size: spans with equal keys are identical, so every
// correct sort gives the same sequence.
template <typename Span>
uint64_t positionKey(const Span& span) {
  return uint64_t{span.offset} << 32 | span.sectors;
}

template <typename Span>
bool byPosition(const Span& a, const Span& b) {
  return positionKey(a) < positionKey(b);
}

// Appends `span` to the sorted spans[0, n) where it belongs after them;
// else sets aside either it or the few spans before it that lie behind it
// (moved to the end of the data, say). Returns the new n.
template <typename Span>
size_t keepSortedOrSetAside(Span* spans, size_t n, const Span& span, std::vector<Span>* strays) {
  constexpr size_t kMaxSetAside = 16;
  const size_t lowest = n > kMaxSetAside ? n - kMaxSetAside : 0;
  size_t keep = n;
  while (keep > lowest && byPosition(span, spans[keep - 1])) --keep;
  if (keep != 0 && byPosition(span, spans[keep - 1])) {
    strays->push_back(span);
    return n;
  }
  strays->insert(strays->end(), spans + keep, spans + n);
  spans[keep] = span;
  return keep + 1;
}

// Copies the spans of `entries` (but the one at `skip`) into `spans` in
// order of position, setting aside those that break it. Returns the count.
template <bool kByteSizes, typename Span>
size_t copyMostlySorted(const ImgEntry* entries, size_t count, size_t skip, Span* spans,
                        std::vector<Span>* strays) {
  size_t n = 0;
  uint64_t lastKey = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i == skip) continue;
    const ImgEntry& entry = entries[i];
    const Span span{entry.offset,
                    allocatedLength(kByteSizes ? SizeUnit::kBytes : SizeUnit::kSectors, entry) / SECTOR};
    const uint64_t key = positionKey(span);
    if (key >= lastKey) {
      spans[n++] = span;
      lastKey = key;
    } else {
      n = keepSortedOrSetAside(spans, n, span, strays);
      lastKey = positionKey(spans[n - 1]);
    }
  }
  return n;
}

}  // namespace

ImgArchive::SpanList ImgArchive::entriesByOffset(int32_t excluded) const {
  // A table is mostly in order of position already: edits move few
  // entries. The spans that break the order are set aside while the rest is
  // copied, then sorted alone and merged back in, which costs little more
  // than the copy where a full sort would cost n log n on every edit.
  SpanList list(entries_.size() + reserved_.size());
  Span* const spans = list.data();
  std::vector<Span> strays;
  const size_t count = entries_.size();
  const size_t skip = excluded >= 0 ? static_cast<size_t>(excluded) : count;
  size_t n = sizeUnit() == SizeUnit::kBytes
                 ? copyMostlySorted<true>(entries_.data(), count, skip, spans, &strays)
                 : copyMostlySorted<false>(entries_.data(), count, skip, spans, &strays);
  for (const Span& span : reserved_) {
    if (n == 0 || !byPosition(span, spans[n - 1]))
      spans[n++] = span;
    else
      strays.push_back(span);
  }

  if (!strays.empty()) {
    std::sort(strays.begin(), strays.end(), byPosition<Span>);
    // Merged from the back into the room that the strays left: each stray
    // finds its place by bisection and the spans behind it move as a block.
    size_t end = n;
    for (size_t k = strays.size(); k > 0; --k) {
      const Span& stray = strays[k - 1];
      const size_t at = static_cast<size_t>(
          std::upper_bound(spans, spans + end, stray, byPosition<Span>) - spans);
      std::memmove(spans + at + k, spans + at, (end - at) * sizeof(Span));
      spans[at + k - 1] = stray;
      end = at;
    }
    n += strays.size();
  }
  list.setSize(n);
  return list;
}

uint64_t ImgArchive::findFreeSpace(int32_t index, uint32_t length) const {
  const uint64_t needed = roundUpToSector(length);
  const uint64_t headerEnd = roundUpToSector(headerSize());
  const SpanList spans = entriesByOffset(index);
  if (spans.empty()) return headerEnd;
  // A hole starts behind the furthest end seen so far, so that entries that
  // share an offset or overlap never get data placed inside them, and never
  // inside the header area, whatever a file from elsewhere holds there.
  uint64_t furthest = 0;
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    furthest = std::max(furthest,
                        uint64_t{spans[i].offset} * SECTOR + uint64_t{spans[i].sectors} * SECTOR);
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
  if (!dataFile_->size(&fileLength).ok()) return 0;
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
