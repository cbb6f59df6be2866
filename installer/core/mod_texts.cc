#include "installer/core/mod_texts.h"

#include <iterator>

namespace draskel::install {

namespace {

std::string_view trimmed(std::string_view text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ModTexts parseModTexts(std::string_view ini) {
  ModTexts texts;
  std::string* const fields[] = {&texts.windowCaption, &texts.authorLine, &texts.titleLine,
                                 &texts.messageCaption};
  const std::string_view keys[] = {"WindowCaption", "AuthorLine", "TitleLine", "MessageCaption"};
  if (ini.substr(0, 3) == "\xEF\xBB\xBF") ini.remove_prefix(3);
  while (!ini.empty()) {
    size_t end = ini.find('\n');
    std::string_view line = trimmed(ini.substr(0, end));
    ini.remove_prefix(end == std::string_view::npos ? ini.size() : end + 1);
    size_t equals = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '#' || equals == std::string_view::npos)
      continue;
    std::string_view key = trimmed(line.substr(0, equals));
    for (size_t i = 0; i < std::size(keys); ++i)
      if (sameKey(key, keys[i])) *fields[i] = std::string(trimmed(line.substr(equals + 1)));
  }
  return texts;
}

}  // namespace draskel::install
