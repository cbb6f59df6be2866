#include "installer/core/install_failure.h"

#include <charconv>
#include <string>

namespace draskel::install {

Status failureStatus(InstallFailure failure, std::string_view text) {
  return Status(failure.code, "", text, std::to_string(failure.number));
}

int failureNumber(const Status& status) {
  if (status.ok()) return 0;
  const std::string& detail = status.detail();
  int number = 0;
  auto [end, error] = std::from_chars(detail.data(), detail.data() + detail.size(), number);
  if (error != std::errc() || end != detail.data() + detail.size() || number == 0) return 1;
  return number;
}

}  // namespace draskel::install
