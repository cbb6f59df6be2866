// The install step that runs when "Install" is clicked: Install.dat for the
// two game archives, the console started on it, the success message, the
// end. The steps run in a fixed order; the first failing one stops the rest.
#ifndef DRASKEL_INSTALLER_CORE_INSTALL_STEPS_H_
#define DRASKEL_INSTALLER_CORE_INSTALL_STEPS_H_

#include <string>

#include "installer/core/install_error.h"

namespace draskel::install {

inline constexpr char kApplicationTitle[] = "MorvathInstall";
inline constexpr char kSuccessText[] = "Install Success !";

// A file list holds at most this many names: its count and indices are
// 16-bit signed numbers.
inline constexpr int kMaxFileListCount = 32767;

struct InstallContext {
  std::string installerFolder;  // no trailing "\" except at a drive root
  std::string gameFolder;       // the folder list's current folder
};

// What the steps need of the system. Every operation that can fail throws
// an InstallError.
class InstallPlatform {
 public:
  virtual ~InstallPlatform() = default;

  // The hidden file list: point it at a folder, then read its names.
  virtual void pointFileList(const std::string& folder) = 0;
  virtual int fileCount() = 0;
  virtual std::string fileName(int index) = 0;

  // Creates or empties the script file; writes go to it as they come, so a
  // later failure leaves what was written.
  virtual void createScript(const std::string& path) = 0;
  virtual void writeScript(const std::string& bytes) = 0;
  virtual void closeScript() = 0;

  // Starts a program without waiting for it.
  virtual void startProgram(const std::string& program, const std::string& commandLine) = 0;

  // A modal message box with an OK button.
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
  // The report of a failed step.
  virtual void reportError(const InstallError& error) = 0;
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
