#include "console/entry_list.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "console/names.h"

namespace draskel {

namespace {

size_t digitCount(uint64_t value) {
  size_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// `value` right-aligned in `width` characters.
void appendNumber(std::string& text, uint64_t value, size_t width) {
  char digits[20];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const size_t n = static_cast<size_t>(end - digits);
  text.append(width > n ? width - n : 0, ' ');
  text.append(digits, n);
}

}  // namespace

std::string formatEntryLines(const std::vector<ListedEntry>& entries) {
  // Names with control characters are rare: only they are copied.
  std::vector<std::string_view> names;
  std::vector<std::pair<size_t, std::string>> escaped;
  names.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    names.push_back(entries[i].name);
    if (hasControlCharacter(entries[i].name))
      escaped.emplace_back(i, printableName(entries[i].name));
  }
  for (const auto& [i, name] : escaped) names[i] = name;
  size_t nameWidth = 0, sizeWidth = 1, sectorWidth = 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    nameWidth = std::max(nameWidth, names[i].size());
    sizeWidth = std::max(sizeWidth, digitCount(entries[i].size));
    sectorWidth = std::max(sectorWidth, digitCount(entries[i].firstSector));
  }
  const size_t lineWidth = nameWidth + 2 + sizeWidth + 2 + sectorWidth + 1;
  std::string text;
  text.reserve(lineWidth * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    text.append(names[i]);
    appendNumber(text, entries[i].size, nameWidth - names[i].size() + 2 + sizeWidth);
    appendNumber(text, entries[i].firstSector, 2 + sectorWidth);
    text += '\n';
  }
  return text;
}

std::string formatListSummary(const ListSummary& summary) {
  std::string text = std::to_string(summary.listed);
  if (summary.filtered) text += " of " + std::to_string(summary.total);
  text += summary.filtered || summary.listed != 1 ? " entries" : " entry";
  text += " in IMG archive version " + std::to_string(summary.version) + ", " +
          std::to_string(summary.dataBytes) + " bytes of data, " +
          std::to_string(summary.uselessSpace) + " bytes of useless space.\n";
  return text;
}

}  // namespace draskel
