// Runs a command several times and prints the median wall time and the
// peak resident memory of its process.
//
//   measure [--runs N] [--setup CMD] [--stdin FILE] [--status S] -- PROGRAM ARGS...
//
// CMD runs through /bin/sh before every run and is not timed (it restores
// the files a run changes). A run that ends with another exit status than
// S (default 0) fails the measurement. Prints "median_ms=<ms> peak_kib=<KiB>".
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: measure [--runs N] [--setup CMD] [--stdin FILE] [--status S] -- PROGRAM "
               "ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int expectedStatus = 0;
  std::string setup, input;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--setup") == 0) {
      setup = argv[++i];
    } else if (std::strcmp(argv[i], "--status") == 0) {
      expectedStatus = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--stdin") == 0) {
      input = argv[++i];
    } else {
      return usage();
    }
  }
  if (i >= argc || runs < 1) return usage();

  std::vector<double> times;
  long peakKib = 0;
  for (int run = 0; run < runs; ++run) {
    if (!setup.empty() && std::system(setup.c_str()) != 0) {
      std::fprintf(stderr, "measure: setup failed: %s\n", setup.c_str());
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
      int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      execv(argv[i], argv + i);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) return 1;
    }
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) {
      std::fprintf(stderr, "measure: %s failed\n", argv[i]);
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    peakKib = std::max(peakKib, usage.ru_maxrss);
  }
  std::sort(times.begin(), times.end());
  std::printf("median_ms=%.2f peak_kib=%ld\n", times[times.size() / 2], peakKib);
  return 0;
}
