#include "console/output.h"

#include <cstdio>

namespace draskel {

void StdoutOutput::write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void StdoutOutput::flush() { std::fflush(stdout); }

}  // namespace draskel
