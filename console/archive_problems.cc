/*
 * Turns what was read of an archive into lines of text, one per problem. A first pass, in order of
 * position, notes for each entry which earlier one it runs into. A second pass, in table order,
 * writes that note out together with the checks that need only the entry itself, the archive's
 * sizes or the names seen so far. The overlaps must be settled first, because the partner of an
 * entry can stand later in the table.
 */
#include "console/archive_problems.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "console/names.h"
#include "img/img_entry.h"

namespace draskel {

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

std::vector<std::string> findArchiveProblems(const ArchiveAsRead& archive) {
  const std::vector<RecordAsRead>& records = archive.records;
  const size_t count = records.size();
  auto sectorsOf = [](const RecordAsRead& r) { return roundUpToSector(r.length) / kSector; };

  // Overlaps: a sweep over the entries by position. Each entry is compared
  // with the one before it that reaches furthest, so an entry is reported
  // once however many others it covers.
  std::vector<size_t> byPosition(count);
  std::iota(byPosition.begin(), byPosition.end(), size_t{0});
  // The sort is stable, so among entries at the same sector the first in the table leads and the
  // others are reported against it.
  std::stable_sort(byPosition.begin(), byPosition.end(),
                   [&](size_t a, size_t b) { return records[a].offset < records[b].offset; });
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> overlapped(count, kNone);
  size_t furthest = kNone;
  uint64_t furthestEnd = 0;
  for (size_t i : byPosition) {
    const uint64_t sectors = sectorsOf(records[i]);
    if (sectors == 0) continue;  // no data, so it covers nothing
    // Both are counted in sectors and the end is exclusive: two sectors from 1 end at 3, so an
    // entry starting at 3 is clear.
    const uint64_t start = records[i].offset, end = start + sectors;
    if (furthest != kNone && start < furthestEnd) overlapped[i] = furthest;
    if (furthest == kNone || end > furthestEnd) {
      furthest = i;
      furthestEnd = end;
    }
  }

  std::vector<std::string> problems = archive.directoryProblems;

  // "3 \"a.dff\"": the entry's place in the table and its name.
  auto named = [&](size_t i) {
    return number(i + 1) + " \"" + printableName(records[i].name) + "\"";
  };
  std::unordered_map<std::string, size_t> firstOfName;
  firstOfName.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const RecordAsRead& r = records[i];
    const std::string self = "Entry " + named(i);
    if (r.name.empty()) problems.push_back("Entry " + number(i + 1) + " has an empty name.");
    if (!r.nameEnded) problems.push_back(self + " has no zero byte after its name.");
    if (hasControlCharacter(r.name))
      problems.push_back(self + " has non-printable characters in its name.");
    // A zero in either field counts as no second size: 3 and 0 give no line, 3 and 2 do.
    if (r.sizeSectors != 0 && r.altSizeSectors != 0 && r.sizeSectors != r.altSizeSectors)
      problems.push_back(self + " has two sizes, " + number(r.sizeSectors) + " and " +
                         number(r.altSizeSectors) + " sectors.");
    // Widened before multiplying, so that a high sector number cannot wrap around in 32 bits.
    const uint64_t start = uint64_t{r.offset} * kSector;
    if (r.length != 0 && start < archive.headerSize)
      problems.push_back(self + " starts at sector " + number(r.offset) +
                         ", inside the directory, which takes the first " +
                         number(archive.headerSize) + " bytes of the data file.");
    if (r.length != 0 && start + r.length > archive.dataFileLength)
      problems.push_back(self + " ends at byte " + number(start + r.length) +
                         ", past the end of the data file at byte " +
                         number(archive.dataFileLength) + ".");
    if (overlapped[i] != kNone)
      problems.push_back(self + " overlaps entry " + named(overlapped[i]) + ".");
    // Keeps the index of the first holder, so a third entry of the same name is reported against
    // the first, not the second.
    const auto [first, isNew] = firstOfName.try_emplace(lowerAsciiCopy(r.name), i);
    if (!isNew)
      problems.push_back(self + " has the same name as entry " + named(first->second) + ".");
  }
  return problems;
}

std::string problemCountLine(size_t problems) {
  if (problems == 0) return "No problems found.";
  return number(problems) + (problems == 1 ? " problem found." : " problems found.");
}

}  // namespace draskel
