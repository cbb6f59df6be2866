// Drives a running Install.exe from the test's process, as a user would:
// a mod package laid out in a folder of the test's own, the game folder as
// the installer's working folder, the window found by its caption.
#ifndef DRASKEL_INSTALLER_WIN32_INSTALLER_DRIVER_H_
#define DRASKEL_INSTALLER_WIN32_INSTALLER_DRIVER_H_

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer/core/paths.h"
#include "installer/win32/window_text.h"
#include "platform/process.h"
#include "platform/test_util.h"

namespace draskel::install::testing {

// The folder of the running test program, where the built programs lie.
inline std::string binaryFolder() { return parentFolder(programPath()); }

// Polls `done` until it holds; false when it still does not after the
// deadline. Only the outcome is checked, never how long it took.
inline bool waitFor(const std::function<bool()>& done, DWORD deadlineMs = 15000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > deadlineMs) return false;
    Sleep(10);
  }
  return true;
}

// A visible top-level window of process `pid` with this class and caption.
inline HWND findWindowOf(DWORD pid, const char* className, const std::string& caption) {
  struct Search {
    DWORD pid;
    const char* className;
    const std::string* caption;
    HWND found;
  } search{pid, className, &caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char name[256] = "";
        GetClassNameA(window, name, sizeof name);
        if (owner == s->pid && IsWindowVisible(window) &&
            (!s->className || std::string(name) == s->className) &&
            windowText(window) == *s->caption) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a window's children, the message text of a box among them.
inline std::vector<std::string> childTexts(HWND window) {
  std::vector<std::string> texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM parameter) -> BOOL {
        reinterpret_cast<std::vector<std::string>*>(parameter)->push_back(windowText(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// A mod package and a game folder in a temporary folder, with names that
// hold spaces.
class InstallerSetup {
 public:
  InstallerSetup() {
    installer_ = (dir_.path() / "My Mod Pack").string();
    game_ = (dir_.path() / "GTA San Andreas").string();
    for (const char* folder :
         {"gta3.img", "player.img", "Backups\\gta3.img", "Backups\\player.img"})
      std::filesystem::create_directories(installer_ + "\\" + folder);
    std::filesystem::create_directories(game_ + "\\models");
    copy("Install.exe", "Install.exe");
  }

  // Copies a built program of the test's folder into the package.
  bool copy(const std::string& builtName, const std::string& packageName) {
    return CopyFileA((binaryFolder() + "\\" + builtName).c_str(),
                     (installer_ + "\\" + packageName).c_str(), FALSE) != 0;
  }

  const std::string& installer() const { return installer_; }
  const std::string& game() const { return game_; }
  const draskel::testing::TempDir& dir() const { return dir_; }

 private:
  draskel::testing::TempDir dir_;
  std::string installer_;
  std::string game_;
};

// A running Install.exe; ended when the test leaves it running.
class InstallerProcess {
 public:
  InstallerProcess() = default;
  InstallerProcess(const InstallerProcess&) = delete;
  InstallerProcess& operator=(const InstallerProcess&) = delete;
  ~InstallerProcess() {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, 10000);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  // Starts the installer with `workingFolder` as its current folder and
  // waits until its window is shown.
  bool start(const std::string& program, const std::string& workingFolder) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.c_str(), &startup, &process_))
      return false;
    return waitFor([&] {
      form_ = findWindowOf(process_.dwProcessId, nullptr, "MORVATH MOD V1 Install");
      return form_ != nullptr;
    });
  }

  HWND form() const { return form_; }
  HWND item(int id) const { return GetDlgItem(form_, id); }
  DWORD pid() const { return process_.dwProcessId; }

  // The message box captioned "MorvathInstall", once it is shown.
  HWND waitForBox() const {
    HWND box = nullptr;
    waitFor([&] {
      box = findWindowOf(process_.dwProcessId, "#32770", "MorvathInstall");
      return box != nullptr;
    });
    return box;
  }

  // Waits for the program's end; false when it goes on running.
  bool waitForExit(DWORD* status) const {
    if (WaitForSingleObject(process_.hProcess, 15000) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(process_.hProcess, status) != 0;
  }

 private:
  PROCESS_INFORMATION process_ = {};
  HWND form_ = nullptr;
};

}  // namespace draskel::install::testing

#endif  // DRASKEL_INSTALLER_WIN32_INSTALLER_DRIVER_H_
