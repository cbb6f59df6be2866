#include "img/journal.h"

#include <cstring>

#include "img/img_format.h"

namespace draskel {

namespace {

// Format 1 checksummed eight bytes at a time in one chain; format 2 runs
// four chains side by side, which is several times faster. Both are read.
constexpr char kMagic[8] = {'D', 'R', 'S', 'K', 'J', 'R', 'N', '2'};
constexpr char kMagicFormat1[8] = {'D', 'R', 'S', 'K', 'J', 'R', 'N', '1'};
constexpr size_t kHeadSize = 64;
constexpr size_t kWriteHeadSize = 32;
constexpr uint64_t kNoCompanion = ~uint64_t{0};

// The checksum of the head without its checksum field and of the body.
uint64_t recordChecksum(std::string_view bytes, uint32_t format) {
  const uint64_t head = journalChecksum(format, bytes.data(), 56);
  const uint64_t body = journalChecksum(format, bytes.data() + kHeadSize, bytes.size() - kHeadSize);
  return head * 0x9E3779B97F4A7C15ull ^ body;
}

uint64_t mixIn(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

uint64_t checksum64Format1(const char* data, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) h = mixIn(h, DecodeFixed64(data + i));
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
  h ^= h >> 32;
  return h * 0xC4CEB9FE1A85EC53ull;
}

}  // namespace

uint64_t checksum64(const char* data, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  uint64_t lanes[4] = {h, h + 1, h + 2, h + 3};
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) lanes[k] = mixIn(lanes[k], DecodeFixed64(data + i + 8 * k));
  for (int k = 0; k < 4; ++k) h = mixIn(h, lanes[k]);
  for (; i + 8 <= n; i += 8) h = mixIn(h, DecodeFixed64(data + i));
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
  h ^= h >> 32;
  return h * 0xC4CEB9FE1A85EC53ull;
}

std::string JournalRecord::EncodeTo() const {
  size_t bodySize = 0;
  for (const JournalWrite& w : writes) bodySize += kWriteHeadSize + w.oldBytes.size();
  // Appended, not zeroed first: the old bytes can be many megabytes.
  std::string bytes;
  bytes.reserve(kHeadSize + bodySize);
  bytes.append(kHeadSize, '\0');
  char* p = bytes.data();
  std::memcpy(p, kMagic, 8);
  EncodeFixed32(p + 8, static_cast<uint32_t>(kind));
  EncodeFixed32(p + 12, static_cast<uint32_t>(writes.size()));
  EncodeFixed64(p + 16, oldDataLength);
  EncodeFixed64(p + 24, newDataLength);
  EncodeFixed64(p + 32, oldCompanionLength.value_or(kNoCompanion));
  EncodeFixed64(p + 40, newCompanionLength.value_or(kNoCompanion));
  EncodeFixed64(p + 48, bodySize);
  for (const JournalWrite& w : writes) {
    char head[kWriteHeadSize] = {};
    head[0] = w.file == ArchiveFile::kData ? 0 : 1;
    EncodeFixed32(head + 4, static_cast<uint32_t>(w.oldBytes.size()));
    EncodeFixed64(head + 8, w.position);
    EncodeFixed64(head + 16, w.length);
    EncodeFixed64(head + 24, w.newChecksum);
    bytes.append(head, kWriteHeadSize);
    bytes.append(w.oldBytes);
  }
  p = bytes.data();
  EncodeFixed64(p + 56, recordChecksum(bytes, kJournalFormat));
  return bytes;
}

uint64_t journalChecksum(uint32_t format, const char* data, size_t n) {
  return format == 1 ? checksum64Format1(data, n) : checksum64(data, n);
}

bool JournalRecord::DecodeFrom(std::string_view bytes) {
  if (bytes.size() < kHeadSize) return false;
  if (std::memcmp(bytes.data(), kMagic, 8) == 0)
    format = kJournalFormat;
  else if (std::memcmp(bytes.data(), kMagicFormat1, 8) == 0)
    format = 1;
  else
    return false;
  const char* p = bytes.data();
  // Bytes behind the record (an earlier, longer journal) are no part of it.
  const uint64_t bodySize = DecodeFixed64(p + 48);
  if (bodySize > bytes.size() - kHeadSize) return false;
  bytes = bytes.substr(0, kHeadSize + bodySize);
  if (DecodeFixed64(p + 56) != recordChecksum(bytes, format)) return false;
  const uint32_t rawKind = DecodeFixed32(p + 8);
  if (rawKind != static_cast<uint32_t>(Kind::kRollback) &&
      rawKind != static_cast<uint32_t>(Kind::kRollForward))
    return false;
  kind = static_cast<Kind>(rawKind);
  const uint32_t count = DecodeFixed32(p + 12);
  oldDataLength = DecodeFixed64(p + 16);
  newDataLength = DecodeFixed64(p + 24);
  const uint64_t oldCompanion = DecodeFixed64(p + 32), newCompanion = DecodeFixed64(p + 40);
  oldCompanionLength.reset();
  newCompanionLength.reset();
  if (oldCompanion != kNoCompanion) oldCompanionLength = oldCompanion;
  if (newCompanion != kNoCompanion) newCompanionLength = newCompanion;
  writes.clear();
  size_t at = kHeadSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kWriteHeadSize) return false;
    const char* q = p + at;
    JournalWrite& w = writes.emplace_back();
    w.file = q[0] == 0 ? ArchiveFile::kData : ArchiveFile::kCompanion;
    const uint32_t oldLength = DecodeFixed32(q + 4);
    w.position = DecodeFixed64(q + 8);
    w.length = DecodeFixed64(q + 16);
    w.newChecksum = DecodeFixed64(q + 24);
    at += kWriteHeadSize;
    if (bytes.size() - at < oldLength) return false;
    w.oldBytes.assign(p + at, oldLength);
    at += oldLength;
  }
  return at == bytes.size();
}

}  // namespace draskel
