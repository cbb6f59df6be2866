// The outcome of an install step: ok, or a failure with the number and the
// text that the installer shows in its error report before it ends.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_

#include <optional>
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
  kLedgerFailed = 1013,
  kUninstallNotWritten = 1014,
  kInstallIncomplete = 1015,
  kNamesClash = 1016,
  kOtherModIncomplete = 1017,
  kBackupMissing = 1018,
  kUninstallIncomplete = 1019,
  kLedgerNotUpdated = 1020,
};

class InstallStatus {
 public:
  InstallStatus() = default;  // ok
  InstallStatus(InstallErrorCode code, std::string text) : code_(code), text_(std::move(text)) {}

  bool ok() const { return !code_; }
  InstallErrorCode code() const { return *code_; }
  int number() const { return code_ ? static_cast<int>(*code_) : 0; }
  const std::string& text() const { return text_; }

 private:
  std::optional<InstallErrorCode> code_;
  std::string text_;
};

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_INSTALL_ERROR_H_
