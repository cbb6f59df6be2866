#include "installer/core/form1_layout.h"

namespace draskel::install {

int twipsToPixels(int twips, int dpi) {
  long long scaled = static_cast<long long>(twips) * dpi;
  // Halves round away from zero.
  return static_cast<int>(scaled >= 0 ? (scaled + 720) / 1440 : (scaled - 720) / 1440);
}

PixelRect toPixels(const TwipsRect& twips, int dpi) {
  return {twipsToPixels(twips.left, dpi), twipsToPixels(twips.top, dpi),
          twipsToPixels(twips.left + twips.width, dpi),
          twipsToPixels(twips.top + twips.height, dpi)};
}

std::optional<ControlLayout> findControl(std::string_view name) {
  for (const ControlLayout& control : kControls)
    if (control.name == name) return control;
  for (const ControlLayout& control : kModsControls)
    if (control.name == name) return control;
  return std::nullopt;
}

}  // namespace draskel::install
