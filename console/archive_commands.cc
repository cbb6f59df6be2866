// Commands that bind the console's archive to files.
#include <string>

#include "console/commands.h"
#include "console/console.h"
#include "console/message.h"
#include "platform/path.h"

namespace draskel {

namespace {

// The arguments of -create and -openOrCreate: a path, then the version the
// console creates, as the whole text "1" or "2".
bool readPathAndVersion(Console& console, Cursor& cursor, std::string& path, uint32_t* version) {
  std::string versionText;
  if (!readQuotedString(console.out(), path, cursor)) return false;
  if (!readQuotedString(console.out(), versionText, cursor)) return false;
  path = asText(path);
  std::string text = asText(versionText);
  if (text != "1" && text != "2") {
    printMessage(console.out(), MessageSeverity::Error, "Unknown version: \"%hs\"", {versionText});
    return false;
  }
  *version = text == "1" ? 1 : 2;
  return true;
}

// Opens the archive; a version-3 record too small for its data has its byte
// size printed first, as a bare hexadecimal number.
bool openArchive(Console& console, const std::string& path) {
  std::string diagnostic;
  bool ok = console.archive().open(path, &diagnostic);
  if (!diagnostic.empty()) {
    console.out().write(diagnostic);
    console.out().flush();
  }
  return ok;
}

}  // namespace

bool runOpen(Console& console, Cursor& cursor) {
  std::string path;
  if (!readQuotedString(console.out(), path, cursor)) return false;
  path = asText(path);
  if (openArchive(console, path)) {
    console.out().line("Archive \"" + path + "\" opened.");
  } else {
    printMessage(console.out(), MessageSeverity::Error, "Unable to open IMG archive named \"%hs\"",
                 {path});
  }
  return false;
}

bool runCreate(Console& console, Cursor& cursor) {
  std::string path;
  uint32_t version = 0;
  if (!readPathAndVersion(console, cursor, path, &version)) return false;
  if (console.archive().create(version, path)) {
    console.out().line("Archive \"" + path + "\" created.");
  } else {
    printMessage(console.out(), MessageSeverity::Error,
                 "Unable to create IMG archive named \"%hs\"", {path});
  }
  return false;
}

bool runOpenOrCreate(Console& console, Cursor& cursor) {
  std::string path;
  uint32_t version = 0;
  if (!readPathAndVersion(console, cursor, path, &version)) return false;
  bool ok = pathExists(path) ? openArchive(console, path) : console.archive().create(version, path);
  if (ok) {
    console.out().line("Archive \"" + path + "\" opened/created.");
  } else {
    printMessage(console.out(), MessageSeverity::Error,
                 "Unable to open/create IMG archive named \"%hs\"", {path});
  }
  return false;
}

bool runClose(Console& console, Cursor&) {
  if (console.archive().isOpen()) {
    console.archive().close();
    console.out().line("Archive closed");
  } else {
    console.out().line("Archive isn't opened, can't close");
  }
  return false;
}

bool runSave(Console& console, Cursor&) {
  printMessage(console.out(), MessageSeverity::Warning,
               "-save command isn't currently implemented to Draskel, it may be implemented later");
  return false;
}

bool runExit(Console&, Cursor&) { return true; }

}  // namespace draskel
