#include "platform/file_system.h"

namespace draskel {

uint64_t File::copyInSystem(File&, uint64_t, uint64_t, uint64_t) { return 0; }

}  // namespace draskel
