// The checks a mod's Install.bmp passes before the window draws it: its
// header is of a kind the system reads and every byte it promises is in
// the file. A picture that fails them is not drawn; the built-in one is.
#ifndef DRASKEL_INSTALLER_CORE_PICTURE_FILE_H_
#define DRASKEL_INSTALLER_CORE_PICTURE_FILE_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace draskel::install {

// Larger pictures are refused rather than held in memory: the box shows
// 133 x 131 pixels of them.
inline constexpr int kLargestPictureSide = 4096;

struct PictureLayout {
  size_t infoOffset, infoSize;  // the BITMAPINFO: its header, masks and colours
  size_t bitsOffset, bitsSize;  // the pixels
  int width, height;            // height < 0: the top row first
};

// Where the parts of a device-independent bitmap file lie; none when the
// file is not one that can be drawn safely.
std::optional<PictureLayout> pictureLayout(std::string_view file);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_PICTURE_FILE_H_
