// The platform layer on Windows.
#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>

#include <vector>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/windows_error.h"

namespace draskel {

namespace {

HANDLE nativeHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD kMaxTransfer = DWORD{1} << 30;

OVERLAPPED at(uint64_t position) {
  OVERLAPPED o = {};
  o.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(position >> 32);
  return o;
}

}  // namespace

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::kRead: break;
    case Mode::kReadWrite: access |= GENERIC_WRITE; break;
    case Mode::kCreateReadWrite:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so a path
  // that names one fails here.
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<File>(new File(reinterpret_cast<intptr_t>(h)));
}

File::~File() {
  if (open_) CloseHandle(nativeHandle(handle_));
}

bool File::read(void* buffer, size_t n, size_t* done) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  bool ok = true;
  while (got < n) {
    DWORD chunk = n - got < kMaxTransfer ? static_cast<DWORD>(n - got) : kMaxTransfer;
    OVERLAPPED o = at(position_ + got);
    DWORD r = 0;
    if (!ReadFile(nativeHandle(handle_), p + got, chunk, &r, &o)) {
      if (GetLastError() != ERROR_HANDLE_EOF) ok = false;
      break;
    }
    if (r == 0) break;  // end of file
    got += r;
  }
  position_ += got;
  *done = got;
  return ok;
}

bool File::write(const void* buffer, size_t n, size_t* done) {
  const char* p = static_cast<const char*>(buffer);
  size_t put = 0;
  bool ok = true;
  while (put < n) {
    DWORD chunk = n - put < kMaxTransfer ? static_cast<DWORD>(n - put) : kMaxTransfer;
    OVERLAPPED o = at(position_ + put);
    DWORD w = 0;
    if (!WriteFile(nativeHandle(handle_), p + put, chunk, &w, &o) || w == 0) {
      put += w;
      ok = false;
      break;
    }
    put += w;
  }
  position_ += put;
  if (done) *done = put;
  return ok;
}

bool File::size(uint64_t* length) const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(nativeHandle(handle_), &s)) return false;
  *length = static_cast<uint64_t>(s.QuadPart);
  return true;
}

bool File::setLength(uint64_t length) {
  // Reads and writes name their own offsets, so the handle's pointer is free
  // to mark the new end.
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(nativeHandle(handle_), end, nullptr, FILE_BEGIN) &&
         SetEndOfFile(nativeHandle(handle_));
}

// Every copy goes through the caller's buffer here.
uint64_t File::copyInSystem(File&, uint64_t, uint64_t, uint64_t) { return 0; }

bool File::flush() { return true; }

bool File::sync() { return FlushFileBuffers(nativeHandle(handle_)) != 0; }

bool File::isSameFileAs(const std::string& path) const {
  HANDLE other =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION mine, theirs;
  bool same = GetFileInformationByHandle(nativeHandle(handle_), &mine) &&
              GetFileInformationByHandle(other, &theirs) &&
              mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
              mine.nFileIndexHigh == theirs.nFileIndexHigh &&
              mine.nFileIndexLow == theirs.nFileIndexLow;
  CloseHandle(other);
  return same;
}

bool File::close() {
  if (!open_) return true;
  open_ = false;
  return CloseHandle(nativeHandle(handle_)) != 0;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH returns only once the move is on
// the device; there is nothing left to flush.
bool syncFolderOf(const std::string&) { return true; }

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

bool resolveFullPath(const std::string& path, FullPath* result) {
  if (path.empty()) return false;
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    char* filePart = nullptr;
    DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &filePart);
    if (n == 0) return false;
    if (n < buffer.size()) {
      result->path.assign(buffer.data(), n);
      result->fileNamePos = filePart ? static_cast<size_t>(filePart - buffer.data()) : n;
      return true;
    }
    buffer.resize(n + 1);  // n counts the terminating NUL when the buffer was too small
  }
}

bool pathExists(const std::string& path) { return PathFileExistsA(path.c_str()) != 0; }

std::string systemErrorText(unsigned long code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (n && text) {
    result.assign(text, n);
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
      result.pop_back();
  }
  if (text) LocalFree(text);
  if (result.empty()) result = "System error " + std::to_string(code) + ".";
  return result;
}

// The ANSI file API gives names in the system's ANSI code page, the bytes
// that ANSI paths expect.
bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  entries->clear();
  std::string pattern = folder;
  if (pattern.empty() || !isPathSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // An empty drive root has not even "." in it.
    if (code == ERROR_FILE_NOT_FOUND) {
      DWORD attributes = GetFileAttributesA(folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    }
    *error = systemErrorText(code);
    return false;
  }
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.hidden = (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries->push_back(std::move(entry));
  } while (FindNextFileA(search, &found));
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    entries->clear();
    *error = systemErrorText(code);
    return false;
  }
  return true;
}

namespace {

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::string quoteArgument(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

HANDLE openInheritable(const std::string& path, bool forWriting) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA(path.empty() ? "NUL" : path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return -1;
  std::string commandLine;
  for (const std::string& a : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += quoteArgument(a);
  }
  HANDLE in = openInheritable(options.stdinPath, false);
  HANDLE out = openInheritable(options.stdoutPath, true);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return -1;
  }
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  BOOL started = CreateProcessA(
      argv[0].c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &si, &pi);
  CloseHandle(in);
  CloseHandle(out);
  if (!started) return -1;
  bool killed = false;
  if (options.killAfterMicroseconds != 0) {
    const DWORD ms = static_cast<DWORD>((options.killAfterMicroseconds + 999) / 1000);
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT)
      killed = TerminateProcess(pi.hProcess, 1) != 0;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (killed) code = static_cast<DWORD>(-1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

void useBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

std::string programPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace draskel
