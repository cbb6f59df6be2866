// Starting programs and finding oneself; used by the tests that run the
// built programs.
#ifndef DRASKEL_PLATFORM_PROCESS_H_
#define DRASKEL_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace draskel {

struct ProcessOptions {
  std::string workingDirectory;  // empty: the caller's
  std::string stdinPath;         // empty: the null device
  std::string stdoutPath;        // empty: the null device
  // POSIX only: a file-size limit for the child, with SIGXFSZ ignored so
  // that writes beyond it fail instead of killing it. 0: none.
  uint64_t fileSizeLimit = 0;
  // Ends the child at once (SIGKILL on POSIX) if it still runs this long
  // after it was started. 0: never.
  uint64_t killAfterMicroseconds = 0;
};

// Runs `argv` (argv[0] is the program's path) and waits for it. Returns its
// exit status, or -1 when it could not be started, did not exit normally or
// was killed.
int runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// Makes standard input deliver its bytes unchanged, so that line ends are
// handled the same way on every system.
void useBinaryStandardInput();

// The path of the running program.
std::string programPath();

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_PROCESS_H_
