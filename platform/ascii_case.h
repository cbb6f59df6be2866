// Names compared as Windows and the games compare them: ASCII letters in
// either case, every other byte as it is. Shared by the engine, the console
// and the installer, so that each orders and matches names alike.
#ifndef DRASKEL_PLATFORM_ASCII_CASE_H_
#define DRASKEL_PLATFORM_ASCII_CASE_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace draskel {

inline unsigned char lowerAscii(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Equality ignoring the case of ASCII letters, as entries are looked up.
inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// Alphabetical order ignoring the case of ASCII letters; names that differ
// only in case fall back to their bytes, so the order is total.
inline bool lessIgnoringCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// `name` with ASCII letters in lower case: a key under which names that
// equal ignoring case meet.
inline std::string lowerAsciiCopy(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(lowerAscii(c));
  return lower;
}

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_ASCII_CASE_H_
