// The console scripts of an install: Install.dat, which backs up and
// replaces the payload's entries in the game's two archives, and
// Uninstall.dat with the Uninstall.bat that runs it, which puts the
// originals back and removes what the mod added.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace draskel::install {

// One of the two game archives and its payload and backup folders.
struct ArchiveGroup {
  const char* archiveName;  // "gta3.img": the payload folder has this name too
  bool closeAfter;          // only the first group ends with -close
};

inline constexpr ArchiveGroup kGta3Group{"gta3.img", true};
inline constexpr ArchiveGroup kPlayerGroup{"player.img", false};

// Each line is returned with its CR LF. `gameFolder` and `installerFolder`
// are escaped already; `name` is a payload file name as listed.
std::string openLine(std::string_view gameFolder, const ArchiveGroup& group);
// Saves the entry named like the file into the backup folder.
std::string exportLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name);
std::string importLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name);
std::string closeLine();
// Imports the file's backup, which puts the original back in its entry.
std::string restoreLine(std::string_view installerFolder, const ArchiveGroup& group,
                        std::string_view name);
// Deletes the entry named like the file.
std::string deleteLine(std::string_view name);

// Where a payload file's entry comes from, decided before anything is
// written.
enum class Origin {
  kBackedUp,     // its backup file exists: the original, saved by an earlier install
  kAddedBefore,  // an earlier install added it: the game had no such entry
  kOriginal,     // the archive holds it and it has no backup yet: back it up now
  kNew,          // the archive does not hold it: the install adds it
};

struct PlannedFile {
  std::string name;  // as listed
  Origin origin;
};

struct GroupPlan {
  ArchiveGroup group;
  std::vector<PlannedFile> files;  // in list order
  // The entries that installs of the mod added to the archive: the ones
  // from before and the new ones. Written only when it `grew`.
  std::vector<std::string> added;
  bool grew = false;
};

// Decides each listed file's origin from its backup, the added list of
// earlier installs and the archive's entry names. A backup wins over the
// list, and the list over the archive: an entry that an earlier install
// added is in the archive now, but it is no original.
GroupPlan planGroup(const ArchiveGroup& group, const std::vector<std::string>& names,
                    const std::function<bool(const std::string& name)>& hasBackup,
                    const std::vector<std::string>& addedBefore,
                    const std::vector<std::string>& archiveNames);

// Install.dat: per group the open line, an export line for each original
// without a backup, an import line for each file, and the close line.
std::string installScript(std::string_view gameFolder, std::string_view installerFolder,
                          const std::vector<GroupPlan>& plans);

// Uninstall.dat: per group the open line, a restore line for each file
// with a backup (made now or before), a delete line for each added entry,
// and the close line.
std::string uninstallScript(std::string_view gameFolder, std::string_view installerFolder,
                            const std::vector<GroupPlan>& plans);

// Uninstall.bat: runs the console beside it on Uninstall.dat, keeping a
// log, says how it went and waits for a key.
std::string uninstallBatch();

// An added list: one entry name per line, CR LF after each.
std::string addedListText(const std::vector<std::string>& names);
std::vector<std::string> parseAddedList(std::string_view text);

// A quote, a line break or any other control character would end a quoted
// string early or split a line, changing what the console does. Throws an
// InstallError that names `what` and shows `text` with such characters made
// visible.
void refuseUnsafeText(std::string_view what, std::string_view text);

// `text` with each control character written as <0xNN>, for messages.
std::string visibleText(std::string_view text);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_
