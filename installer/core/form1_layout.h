// The installer window's fixed layout in twips (1/1440 inch) and its texts,
// and the conversion to pixels at a given number of dots per inch.
#ifndef DRASKEL_INSTALLER_CORE_FORM1_LAYOUT_H_
#define DRASKEL_INSTALLER_CORE_FORM1_LAYOUT_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace draskel::install {

inline constexpr char kForm1Caption[] = "MORVATH MOD V1 Install";
inline constexpr char kLabel1Caption[] = "Please Select Your GTA San Andreas Folder :";
inline constexpr char kLabel2StartCaption[] = "GTA Sna Andreas Not Found !";
inline constexpr char kFoundCaption[] = "GTA San Andreas Found !";
inline constexpr char kNotFoundCaption[] = "GTA San Andreas Not Found !";
inline constexpr char kCommand1Caption[] = "Install";
inline constexpr char kLabel3Caption[] = "A modification made by Morvath";
inline constexpr char kLabel4Caption[] = "Morvath MOD For GTA San Andreas";

// Windows colour values (0x00BBGGRR).
inline constexpr unsigned kFoundColour = 0x0000FF00;     // green, 65280
inline constexpr unsigned kNotFoundColour = 0x000000FF;  // red, 255

inline constexpr int kTimer1IntervalMs = 100;

inline constexpr int kClientWidthTwips = 7920;
inline constexpr int kClientHeightTwips = 4095;

struct TwipsRect {
  int left, top, width, height;
};

struct PixelRect {
  int left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct ControlLayout {
  std::string_view name;
  TwipsRect twips;
  int tabIndex;
};

// In the order of the keyboard focus.
inline constexpr ControlLayout kForm1Controls[] = {
    {"Drive1", {120, 480, 5175, 315}, 0},     {"Label1", {120, 120, 5175, 255}, 1},
    {"Dir1", {120, 960, 5175, 2115}, 2},      {"Label2", {120, 3240, 5175, 255}, 3},
    {"Command1", {3480, 3600, 1815, 375}, 4}, {"File1", {9720, 480, 2775, 2625}, 5},
    {"Picture1", {5640, 240, 2055, 2055}, 6}, {"Label3", {5640, 2400, 2295, 495}, 7},
    {"Label4", {5640, 3000, 2055, 975}, 8},
};

// Line2 runs between these two points.
inline constexpr int kLine2X1 = 5400, kLine2Y1 = 120, kLine2X2 = 5415, kLine2Y2 = 3975;

// The picture shown by Picture1.
inline constexpr int kPictureWidth = 133, kPictureHeight = 131;

// Rounded to the nearest pixel; 15 twips make one pixel at 96 DPI.
int twipsToPixels(int twips, int dpi);

// Each edge converted on its own, so that neighbouring controls stay
// neighbours at any scale.
PixelRect toPixels(const TwipsRect& twips, int dpi);

std::optional<ControlLayout> findControl(std::string_view name);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_FORM1_LAYOUT_H_
