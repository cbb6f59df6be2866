/*
 * Joins, cuts and escapes Windows paths as plain text. Most functions append a fixed name to a
 * folder exactly as given. splitFolderPath and folderAtDepth belong together: the first cuts a
 * folder into a root and names, the second rebuilds the path down to a chosen depth through
 * subfolderPath.
 */
#include "installer/core/paths.h"

namespace draskel::install {

std::string escapePath(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    escaped += c;
    if (c == '\\') escaped += '\\';
  }
  return escaped;
}

std::string gameProbePath(std::string_view gameFolder) {
  return std::string(gameFolder) + "\\gta_sa.exe";
}

std::string scriptFilePath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Install.dat";
}

std::string consoleProgramPath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Install.plug";
}

std::string logFilePath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Install.log";
}

std::string uninstallScriptPath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Uninstall.dat";
}

std::string uninstallLogPath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Uninstall.log";
}

std::string uninstallBatchPath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Uninstall.bat";
}

std::string gamesListPath(std::string_view installerFolder) {
  return std::string(installerFolder) + "\\Games.txt";
}

std::string payloadFolderPath(std::string_view installerFolder, std::string_view archiveName) {
  return std::string(installerFolder) + "\\" + std::string(archiveName);
}

std::string archivePath(std::string_view gameFolder, std::string_view archiveName) {
  return std::string(gameFolder) + "\\models\\" + std::string(archiveName);
}

std::string parentFolder(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  // At a drive root the backslash is kept, because "C:" alone means the current folder of that
  // drive. In "C:\Install.exe" the slash is at 2, so three characters are kept.
  bool driveRoot = slash == 2 && path[1] == ':';
  return std::string(path.substr(0, driveRoot ? slash + 1 : slash));
}

// The paths go between quotes unescaped, so none of them may hold a double quote; it would end the
// argument early.
std::string consoleCommandLine(std::string_view program, std::string_view script,
                               std::string_view log) {
  std::string line;
  line += '"';
  line += program;
  line += "\" -script \"";
  line += script;
  line += "\" -log \"";
  line += log;
  // A failed backup must stop the imports behind it.
  line += "\" -stopOnError";
  return line;
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// A path with neither a drive nor a "\\server" start gives an empty chain: no root and no names.
FolderChain splitFolderPath(std::string_view folder) {
  FolderChain chain;
  size_t pos = 0;
  if (folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1])) {
    // "\\server\share": the share is part of the root.
    size_t server = folder.find_first_of("\\/", 2);
    size_t share =
        server == std::string_view::npos ? server : folder.find_first_of("\\/", server + 1);
    // Without anything behind the share, the whole path is the root. "\\server\share\a" gives the
    // root "\\server\share" and the one name "a".
    pos = share == std::string_view::npos ? folder.size() : share;
    chain.root = std::string(folder.substr(0, pos));
  } else if (folder.size() >= 2 && folder[1] == ':') {
    // Drive letters are shown in capitals, however the path was typed.
    char letter = folder[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    chain.root = std::string(1, letter) + ":\\";
    // Stops before the backslash, which the loop below skips, so "C:" and "C:\" give the same
    // chain.
    pos = 2;
  } else {
    return chain;
  }
  while (pos < folder.size()) {
    while (pos < folder.size() && isSeparator(folder[pos])) ++pos;
    size_t end = pos;
    while (end < folder.size() && !isSeparator(folder[end])) ++end;
    // Repeated or trailing separators leave an empty piece, which is not a name.
    if (end > pos) chain.names.emplace_back(folder.substr(pos, end - pos));
    pos = end;
  }
  return chain;
}

// A depth beyond the number of names gives the folder itself.
std::string folderAtDepth(const FolderChain& chain, size_t depth) {
  std::string path = chain.root;
  for (size_t i = 0; i < depth && i < chain.names.size(); ++i)
    path = subfolderPath(path, chain.names[i]);
  return path;
}

std::string subfolderPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A drive root already ends in a backslash, a share root does not; this check serves both.
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + std::string(name);
}

// The letter keeps its case here, unlike in splitFolderPath: "c: [label]" gives "c:".
std::string driveOfEntry(std::string_view entry) {
  if (entry.size() < 2 || entry[1] != ':') return {};
  char letter = entry[0];
  bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  return isLetter ? std::string(entry.substr(0, 2)) : std::string();
}

}  // namespace draskel::install
