// Windows paths as the installer forms them. Pure text work, so it runs and
// is tested on every system; nothing here asks the file system.
#ifndef DRASKEL_INSTALLER_CORE_PATHS_H_
#define DRASKEL_INSTALLER_CORE_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

namespace draskel::install {

// Every "\" doubled, for a quoted string of the console's command language.
std::string escapePath(std::string_view path);

// The path whose existence means "game found": the folder and
// "\gta_sa.exe", joined as they are, so a drive root gives "C:\\gta_sa.exe".
std::string gameProbePath(std::string_view gameFolder);

// Files beside the installer. The installer folder ends in "\" only at a
// drive root; the joins keep what they are given.
std::string scriptFilePath(std::string_view installerFolder);
std::string consoleProgramPath(std::string_view installerFolder);
std::string logFilePath(std::string_view installerFolder);
std::string uninstallScriptPath(std::string_view installerFolder);
std::string uninstallLogPath(std::string_view installerFolder);
std::string uninstallBatchPath(std::string_view installerFolder);
// The game folders the mod is installed in, for Uninstall.bat.
std::string gamesListPath(std::string_view installerFolder);
std::string payloadFolderPath(std::string_view installerFolder, std::string_view archiveName);

// A game archive: the game folder's models\<archive name>.
std::string archivePath(std::string_view gameFolder, std::string_view archiveName);

// The folder that holds the file `path`: no trailing "\" except at a drive
// root, so "C:\Install.exe" lies in "C:\". Empty when the path names no
// folder.
std::string parentFolder(std::string_view path);

// The console's command line:
// `"<program>" -script "<script>" -log "<log>" -stopOnError`.
std::string consoleCommandLine(std::string_view program, std::string_view script,
                               std::string_view log);

// A folder path cut into the entries of a folder list: its root ("C:\" or
// "\\server\share") and the names of the folders below it down to the
// folder itself.
struct FolderChain {
  std::string root;
  std::vector<std::string> names;
};

// Expects an absolute path as GetFullPathName gives it. A trailing "\" is
// ignored except at the root; a drive letter comes out in capitals.
FolderChain splitFolderPath(std::string_view folder);

// The path of the chain's folder at `depth` (0: the root, names.size(): the
// folder itself).
std::string folderAtDepth(const FolderChain& chain, size_t depth);

// `folder` and a subfolder's name, with one "\" between them.
std::string subfolderPath(std::string_view folder, std::string_view name);

// "x:" for a drive list entry "x: [label]"; empty when the text does not
// begin with a letter and a colon.
std::string driveOfEntry(std::string_view entry);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_PATHS_H_
