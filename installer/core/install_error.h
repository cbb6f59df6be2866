// The one kind of failure of the install step. It carries a number and a
// text, which the installer shows in its error report before it ends.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_

#include <stdexcept>
#include <string>

namespace draskel::install {

enum class InstallErrorCode {
  kPayloadFolderUnreadable = 1001,
  kTooManyPayloadFiles = 1002,
  kUnsafeText = 1003,
  kScriptNotCreated = 1004,
  kScriptNotWritten = 1005,
  kConsoleNotStarted = 1006,
  kArchiveMissing = 1007,
  kArchiveNotWritable = 1008,
  kArchiveInUse = 1009,
  kArchiveUnreadable = 1010,
  kPayloadFileUnreadable = 1011,
  kBackupFolderNotCreated = 1012,
  kAddedListFailed = 1013,
  kUninstallNotWritten = 1014,
  kInstallIncomplete = 1015,
};

class InstallError : public std::runtime_error {
 public:
  InstallError(InstallErrorCode code, const std::string& text)
      : std::runtime_error(text), code_(code) {}

  InstallErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }

 private:
  InstallErrorCode code_;
};

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_
