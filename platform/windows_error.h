// Windows only: the system's text for a Win32 error code.
#ifndef DRASKEL_PLATFORM_WINDOWS_ERROR_H_
#define DRASKEL_PLATFORM_WINDOWS_ERROR_H_

#include <string>

namespace draskel {

std::string systemErrorText(unsigned long code);

}  // namespace draskel

#endif  // DRASKEL_PLATFORM_WINDOWS_ERROR_H_
