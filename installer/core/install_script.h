// The lines of Install.dat, the console script that backs up and replaces
// the payload's entries in the game's two archives.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_

#include <string>
#include <string_view>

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
std::string exportLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name);
std::string importLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name);
std::string closeLine();

// A quote, a line break or any other control character would end a quoted
// string early or split a line, changing what the console does. Throws an
// InstallError that names `what` and shows `text` with such characters made
// visible.
void refuseUnsafeText(std::string_view what, std::string_view text);

// `text` with each control character written as <0xNN>, for messages.
std::string visibleText(std::string_view text);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_INSTALL_SCRIPT_H_
