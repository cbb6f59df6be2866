// The install step's system services on Windows: a hidden list box
// as the file list, the script file, the console's start and the boxes.
#ifndef DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_
#define DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_

#include <windows.h>

#include "installer/core/install_steps.h"

namespace draskel::install {

class Win32InstallPlatform : public InstallPlatform {
 public:
  Win32InstallPlatform(HWND owner, HWND fileList) : owner_(owner), fileList_(fileList) {}
  ~Win32InstallPlatform() override;

  void pointFileList(const std::string& folder) override;
  int fileCount() override;
  std::string fileName(int index) override;
  void createScript(const std::string& path) override;
  void writeScript(const std::string& bytes) override;
  void closeScript() override;
  void startProgram(const std::string& program, const std::string& commandLine) override;
  void showMessage(const std::string& text, const std::string& caption) override;
  void reportError(const InstallError& error) override;
  void endProgram(int status) override;

 private:
  HWND owner_;
  HWND fileList_;
  HANDLE script_ = INVALID_HANDLE_VALUE;
  std::string scriptPath_;
};

// The folder that holds the running program: no trailing "\" except at a
// drive root.
std::string programFolder();

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_
