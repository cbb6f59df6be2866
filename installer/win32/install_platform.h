// The install step's system services on Windows: a hidden list box as the
// file list, the files beside the installer and the game's archives, the
// console's run and the message boxes.
#ifndef DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_
#define DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_

#include <windows.h>

#include <string>

#include "installer/core/install_steps.h"

namespace draskel::install {

class Win32InstallPlatform : public InstallPlatform {
 public:
  // `owner` is the installer's window: the owner of the message boxes, and
  // disabled while the console runs.
  Win32InstallPlatform(HWND owner, HWND fileList) : owner_(owner), fileList_(fileList) {}

  void pointFileList(const std::string& folder) override;
  int fileCount() override;
  std::string fileName(int index) override;
  bool fileExists(const std::string& path) override;
  bool folderExists(const std::string& path) override;
  bool createFolder(const std::string& path, std::string* reason) override;
  bool canRead(const std::string& path, std::string* reason) override;
  bool readFile(const std::string& path, std::string* bytes, std::string* reason) override;
  ArchiveAccess readArchiveStart(const std::string& path, uint64_t length, std::string* start,
                                 std::string* reason) override;
  bool canCreateIn(const std::string& folder, std::string* reason) override;
  WriteResult writeFile(const std::string& path, const std::string& bytes,
                        std::string* reason) override;
  bool runConsole(const std::string& program, const std::string& commandLine, int* status,
                  std::string* reason) override;
  void showMessage(const std::string& text, const std::string& caption, bool error) override;
  void endProgram(int status) override;

 private:
  HWND owner_;
  HWND fileList_;
};

// The folder that holds the running program: no trailing "\" except at a
// drive root.
std::string programFolder();

// The whole file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* bytes, std::string* reason);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_INSTALL_PLATFORM_H_
