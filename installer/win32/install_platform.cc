#include "installer/win32/install_platform.h"

#include <algorithm>
#include <vector>

#include "installer/core/paths.h"
#include "installer/core/payload_names.h"
#include "installer/win32/form1.h"
#include "installer/win32/program_start.h"
#include "installer/win32/window_text.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/windows_error.h"
#include "platform/windows_path.h"

namespace draskel::install {

namespace {

std::string lastErrorText() { return systemErrorText(GetLastError()); }

// Closes a file handle when it goes.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now, telling whether the system took everything written.
  bool close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Up to `length` bytes from the start of an open file.
bool readStart(HANDLE file, uint64_t length, std::string* bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return false;
  bytes->assign(static_cast<size_t>(std::min<uint64_t>(length, size.QuadPart)), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(file, bytes->data() + done, chunk, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  bytes->resize(done);
  return true;
}

}  // namespace

void Win32InstallPlatform::pointFileList(const std::string& folder) {
  std::vector<std::string> names = listPayloadNames(folder);
  SendMessageA(fileList_, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) {
    LRESULT index =
        SendMessageA(fileList_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (index < 0) {
      throw InstallError(InstallErrorCode::kTooManyPayloadFiles,
                         "The file list cannot hold the names of the payload folder:\n" + folder);
    }
  }
}

int Win32InstallPlatform::fileCount() {
  return static_cast<int>(SendMessageA(fileList_, LB_GETCOUNT, 0, 0));
}

std::string Win32InstallPlatform::fileName(int index) { return listBoxText(fileList_, index); }

bool Win32InstallPlatform::fileExists(const std::string& path) {
  return defaultFileSystem().pathKind(path) == FileSystem::PathKind::kFile;
}

bool Win32InstallPlatform::folderExists(const std::string& path) {
  return defaultFileSystem().pathKind(path) == FileSystem::PathKind::kFolder;
}

bool Win32InstallPlatform::createFolder(const std::string& path, std::string* reason) {
  if (CreateDirectoryW(windowsPath(path).c_str(), nullptr)) return true;
  *reason = lastErrorText();
  return false;
}

bool Win32InstallPlatform::canRead(const std::string& path, std::string* reason) {
  std::unique_ptr<File> file;
  Status status = defaultFileSystem().openFile(path, FileSystem::Mode::kRead, &file);
  if (!status.ok()) *reason = status.reason();
  return status.ok();
}

bool Win32InstallPlatform::readFile(const std::string& path, std::string* bytes,
                                    std::string* reason) {
  return readWholeFile(path, bytes, reason);
}

ArchiveAccess Win32InstallPlatform::readArchiveStart(const std::string& path, uint64_t length,
                                                     std::string* start, std::string* reason) {
  // No sharing: a program that has the archive open, for reading or
  // writing, makes this open fail.
  FileHandle file(CreateFileW(windowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = GetLastError();
    *reason = systemErrorText(code);
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND: return ArchiveAccess::kMissing;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION: return ArchiveAccess::kInUse;
      default: return ArchiveAccess::kDenied;
    }
  }
  if (!readStart(file.get(), length, start)) {
    *reason = lastErrorText();
    return ArchiveAccess::kDenied;
  }
  return ArchiveAccess::kOpened;
}

bool Win32InstallPlatform::canCreateIn(const std::string& folder, std::string* reason) {
  // Gone again as soon as it is closed.
  const std::string probe =
      subfolderPath(folder, "~Install-" + std::to_string(GetCurrentProcessId()) + ".tmp");
  FileHandle file(CreateFileW(windowsPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.valid()) *reason = lastErrorText();
  return file.valid();
}

WriteResult Win32InstallPlatform::writeFile(const std::string& path, const std::string& bytes,
                                            std::string* reason) {
  FileHandle file(CreateFileW(windowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *reason = lastErrorText();
    return WriteResult::kNotCreated;
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !file.close()) {
    *reason = lastErrorText();
    return WriteResult::kNotWritten;
  }
  return WriteResult::kWritten;
}

// The installer's window stays alive but disabled while the console runs:
// it paints and answers, and cannot be used or closed.
bool Win32InstallPlatform::runConsole(const std::string& program, const std::string& commandLine,
                                      int* status, std::string* reason) {
  ProgramStart start;
  start.program = program;
  start.commandLine = commandLine;
  start.showCommand = SW_SHOWMAXIMIZED;
  start.ownConsole = true;
  PROCESS_INFORMATION process;
  if (!startProgram(start, &process)) {
    *reason = lastErrorText();
    return false;
  }
  CloseHandle(process.hThread);
  EnableWindow(owner_, FALSE);
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) break;  // the console ended (or the wait failed)
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
      } else {
        dispatchMessage(owner_, &message);
      }
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  EnableWindow(owner_, TRUE);
  SetForegroundWindow(owner_);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  *status = static_cast<int>(code);
  return true;
}

void Win32InstallPlatform::showMessage(const std::string& text, const std::string& caption,
                                       bool error) {
  MessageBoxA(owner_, text.c_str(), caption.c_str(), MB_OK | (error ? MB_ICONERROR : 0));
}

void Win32InstallPlatform::endProgram(int status) { ExitProcess(static_cast<UINT>(status)); }

std::string programFolder() { return parentFolder(programPath()); }

bool readWholeFile(const std::string& path, std::string* bytes, std::string* reason) {
  FileHandle file(CreateFileW(windowsPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || !readStart(file.get(), UINT64_MAX, bytes)) {
    *reason = lastErrorText();
    return false;
  }
  return true;
}

}  // namespace draskel::install
