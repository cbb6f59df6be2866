#include "installer/core/install_script.h"

#include <cstdio>

#include "installer/core/install_error.h"
#include "installer/core/paths.h"

namespace draskel::install {

namespace {

constexpr char kLineEnd[] = "\r\n";

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

}  // namespace

std::string openLine(std::string_view gameFolder, const ArchiveGroup& group) {
  return "-open " + quoted(std::string(gameFolder) + "\\\\models\\\\" + group.archiveName) +
         kLineEnd;
}

// A file name holds no "\" on Windows, where escaping it changes nothing;
// elsewhere it keeps a stray "\" from reading as an escape.
std::string exportLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name) {
  std::string escapedName = escapePath(name);
  return "-export " + quoted(escapedName) + " " +
         quoted(std::string(installerFolder) + "\\\\Backups\\\\" + group.archiveName + "\\\\" +
                escapedName) +
         kLineEnd;
}

std::string importLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name) {
  return "-import " +
         quoted(std::string(installerFolder) + "\\\\" + group.archiveName + "\\\\" +
                escapePath(name)) +
         kLineEnd;
}

std::string closeLine() { return std::string("-close") + kLineEnd; }

std::string visibleText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (isControl(static_cast<unsigned char>(c))) {
      char code[8];
      std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned char>(c));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

void refuseUnsafeText(std::string_view what, std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    const char* kind = nullptr;
    if (c == '"') {
      kind = "a double quote";
    } else if (c == '\r' || c == '\n') {
      kind = "a line break";
    } else if (isControl(u)) {
      kind = "a control character";
    }
    if (kind) {
      throw InstallError(InstallErrorCode::kUnsafeText,
                         "The " + std::string(what) + " holds " + kind +
                             ", which the install script cannot carry:\n" + visibleText(text));
    }
  }
}

}  // namespace draskel::install
