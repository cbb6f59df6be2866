// The install step that runs when "Install" is clicked. It checks
// everything it needs before anything is written, writes Install.dat and
// the uninstall script, runs the console on Install.dat and waits for it,
// and says truthfully how it went. The steps run in a fixed order; the
// first failing one stops the rest.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_STEPS_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_STEPS_H_

#include <cstdint>
#include <string>

#include "installer/core/install_error.h"

namespace draskel::install {

inline constexpr char kApplicationTitle[] = "MorvathInstall";
// The blank before "!" is how the message reads.
inline constexpr char kSuccessText[] = "Install Success !";

// A file list holds at most this many names: its count and indices are
// 16-bit signed numbers.
inline constexpr int kMaxFileListCount = 32767;

struct InstallContext {
  std::string installerFolder;  // no trailing "\" except at a drive root
  std::string gameFolder;       // the folder list's current folder
  std::string messageCaption = kApplicationTitle;
};

// How an archive opened for the check.
enum class ArchiveAccess { kOpened, kMissing, kDenied, kInUse };

enum class WriteResult { kWritten, kNotCreated, kNotWritten };

// What the steps need of the system. Operations that can fail give the
// system's reason for it in `reason`.
class InstallPlatform {
 public:
  virtual ~InstallPlatform() = default;

  // The hidden file list: point it at a folder, then read its names.
  // Pointing throws an InstallError when the folder cannot be listed.
  virtual void pointFileList(const std::string& folder) = 0;
  virtual int fileCount() = 0;
  virtual std::string fileName(int index) = 0;

  // True for an existing file, false for a folder or nothing.
  virtual bool fileExists(const std::string& path) = 0;
  // True for an existing folder.
  virtual bool folderExists(const std::string& path) = 0;
  virtual bool createFolder(const std::string& path, std::string* reason) = 0;
  // Opens the file for reading and closes it again.
  virtual bool canRead(const std::string& path, std::string* reason) = 0;
  // The whole file; false when it cannot be read (a missing one included).
  virtual bool readFile(const std::string& path, std::string* bytes, std::string* reason) = 0;
  // Opens a game archive for reading and writing with no sharing, as the
  // console will change it, so that a file that is read-only or held open
  // by another program (the running game) fails here; then reads up to
  // `length` bytes from its start into `start`, fewer at its end, and
  // closes it.
  virtual ArchiveAccess readArchiveStart(const std::string& path, uint64_t length,
                                         std::string* start, std::string* reason) = 0;
  // Whether a new file can be made in `folder` (one is made and at once
  // removed again).
  virtual bool canCreateIn(const std::string& folder, std::string* reason) = 0;
  // Creates or empties the file and writes `bytes` to it.
  virtual WriteResult writeFile(const std::string& path, const std::string& bytes,
                                std::string* reason) = 0;

  // Starts the console in a window of its own, shown maximized, and waits
  // for its end, the installer's window kept alive meanwhile. False when it
  // cannot be started.
  virtual bool runConsole(const std::string& program, const std::string& commandLine, int* status,
                          std::string* reason) = 0;

  // A modal message box with an OK button; an error box has an error icon.
  virtual void showMessage(const std::string& text, const std::string& caption, bool error) = 0;
  // Ends the program at once; returns only in tests.
  virtual void endProgram(int status) = 0;
};

// The steps up to the success message; throws on the first failure.
void runInstall(const InstallContext& context, InstallPlatform& platform);

// The whole click: runInstall, then the end of the program; a failure is
// reported first and ends the program with the error's number.
void clickInstall(const InstallContext& context, InstallPlatform& platform);

// The text of the error report.
std::string errorReportText(const InstallError& error);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_INSTALL_STEPS_H_
