// Install.exe as a user meets it, driven from this process under Wine: the
// window and its status, a screenshot, the click with its script, the
// console's start and the message box, and the failures that end it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/core/form1_layout.h"
#include "installer/win32/installer_driver.h"
#include "installer/win32/resource_ids.h"
#include "platform/test_util.h"

namespace draskel::install {
namespace {

using draskel::testing::readFileBytes;
using draskel::testing::writeFileBytes;
using testing::binaryFolder;
using testing::childTexts;
using testing::InstallerProcess;
using testing::InstallerSetup;
using testing::waitFor;

std::string doubled(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// Pixels of a part of the screen, top row first, as 0x00RRGGBB.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Image captureScreen(const RECT& area) {
  Image image;
  image.width = area.right - area.left;
  image.height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, image.width, image.height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  image.pixels.assign(p, p + static_cast<size_t>(image.width) * image.height);
  for (uint32_t& pixel : image.pixels) pixel &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

// A 24-bit BMP file, for a person to look at.
bool saveBmp(const Image& image, const std::string& path) {
  int row = (image.width * 3 + 3) & ~3;
  uint32_t dataSize = static_cast<uint32_t>(row * image.height);
  std::string file(54 + dataSize, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(image.width));
  put32(22, static_cast<uint32_t>(image.height));
  put32(26, 1 | (24 << 16));
  put32(34, dataSize);
  for (int y = 0; y < image.height; ++y) {
    size_t at = 54 + static_cast<size_t>(image.height - 1 - y) * row;
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.at(x, y);
      file[at + 3 * x] = static_cast<char>(p);
      file[at + 3 * x + 1] = static_cast<char>(p >> 8);
      file[at + 3 * x + 2] = static_cast<char>(p >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

// The picture as Install.exe carries it.
Image installerPicture() {
  Image image;
  HMODULE module =
      LoadLibraryExA((binaryFolder() + "\\Install.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return image;
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageA(module, MAKEINTRESOURCEA(IDB_PICTURE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP info;
  if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
    image.width = info.bmWidth;
    image.height = info.bmHeight;
    BITMAPINFO request = {};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = info.bmWidth;
    request.bmiHeader.biHeight = -info.bmHeight;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(image.height), image.pixels.data(), &request,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (uint32_t& pixel : image.pixels) pixel &= 0xFFFFFF;
  }
  if (bitmap) DeleteObject(bitmap);
  FreeLibrary(module);
  return image;
}

uint32_t rgbOf(COLORREF colour) {
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

bool showsFound(const InstallerProcess& run) {
  return windowText(run.item(IDC_STATUS)) == "GTA San Andreas Found !" &&
         IsWindowEnabled(run.item(IDC_INSTALL));
}

bool showsNotFound(const InstallerProcess& run) {
  return windowText(run.item(IDC_STATUS)) == "GTA San Andreas Not Found !" &&
         !IsWindowEnabled(run.item(IDC_INSTALL));
}

TEST(InstallGuiTest, WindowAppearsAndFollowsTheGame) {
  InstallerSetup setup;
  InstallerProcess run;
  ASSERT_TRUE(run.start(setup.installer() + "\\Install.exe", setup.game()));

  EXPECT_EQ(windowText(run.item(IDC_PROMPT)), "Please Select Your GTA San Andreas Folder :");
  EXPECT_EQ(windowText(run.item(IDC_INSTALL)), "Install");
  EXPECT_EQ(windowText(run.item(IDC_TITLE)), "Morvath MOD For GTA San Andreas");
  EXPECT_NE(windowText(run.item(IDC_AUTHOR)).find("Morvath"), std::string::npos);
  EXPECT_EQ(windowText(run.item(IDC_DRIVE_LIST)).substr(0, 2),
            std::string(1, static_cast<char>(std::tolower(setup.game()[0]))) + ":");
  std::vector<std::string> folders = listBoxTexts(run.item(IDC_FOLDER_LIST));
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[folders.size() - 2], "GTA San Andreas") << "the working folder at start";
  EXPECT_EQ(folders.back(), "models");
  EXPECT_FALSE(IsWindowVisible(run.item(IDC_FILE_LIST)));

  ASSERT_TRUE(waitFor([&] { return showsNotFound(run); }));
  const std::string program = setup.game() + "\\gta_sa.exe";
  writeFileBytes(program, "MZ");
  EXPECT_TRUE(waitFor([&] { return showsFound(run); }));
  std::filesystem::remove(program);
  EXPECT_TRUE(waitFor([&] { return showsNotFound(run); }));
  std::filesystem::create_directory(program);
  EXPECT_TRUE(waitFor([&] { return showsFound(run); })) << "a folder of that name counts";

  // The screenshot: the whole window, its client area of the layout's size.
  const int dpi = static_cast<int>(GetDpiForWindow(run.form()));
  RECT client, outer;
  GetClientRect(run.form(), &client);
  GetWindowRect(run.form(), &outer);
  EXPECT_EQ(client.right, twipsToPixels(kClientWidthTwips, dpi));
  EXPECT_EQ(client.bottom, twipsToPixels(kClientHeightTwips, dpi));
  RECT expectedOuter = client;
  AdjustWindowRectExForDpi(
      &expectedOuter, static_cast<DWORD>(GetWindowLongA(run.form(), GWL_STYLE)), FALSE,
      static_cast<DWORD>(GetWindowLongA(run.form(), GWL_EXSTYLE)), static_cast<UINT>(dpi));
  EXPECT_EQ(outer.right - outer.left, expectedOuter.right - expectedOuter.left);
  EXPECT_EQ(outer.bottom - outer.top, expectedOuter.bottom - expectedOuter.top);

  POINT origin = {0, 0};
  ClientToScreen(run.form(), &origin);
  POINT pictureOrigin = {0, 0};
  ClientToScreen(run.item(IDC_PICTURE), &pictureOrigin);
  RECT statusRect;
  GetWindowRect(run.item(IDC_STATUS), &statusRect);
  const Image picture = installerPicture();
  ASSERT_EQ(picture.width, 133);
  ASSERT_EQ(picture.height, 131);
  const uint32_t lineColour = rgbOf(GetSysColor(COLOR_WINDOWTEXT));

  // Drawing may lag the state; wait until the screen shows all of it.
  Image shot;
  auto drawn = [&] {
    shot = captureScreen(outer);
    auto atClient = [&](int x, int y) {
      return shot.at(origin.x - outer.left + x, origin.y - outer.top + y);
    };
    bool green = false;
    for (int y = statusRect.top; y < statusRect.bottom && !green; ++y)
      for (int x = statusRect.left; x < statusRect.right && !green; ++x)
        green = shot.at(x - outer.left, y - outer.top) == 0x00FF00;
    bool line = atClient(360, 20) == lineColour && atClient(361, 260) == lineColour &&
                atClient(358, 20) != lineColour;
    bool pictureShown = true;
    for (int y = 0; y < picture.height && pictureShown; ++y)
      for (int x = 0; x < picture.width && pictureShown; ++x)
        pictureShown = shot.at(pictureOrigin.x - outer.left + x, pictureOrigin.y - outer.top + y) ==
                       picture.at(x, y);
    return green && (dpi != 96 || line) && pictureShown;
  };
  bool complete = waitFor(drawn);
  std::filesystem::create_directories(binaryFolder() + "\\..\\screenshots");
  std::string path = binaryFolder() + "\\..\\screenshots\\Form1.bmp";
  ASSERT_TRUE(saveBmp(shot, path));
  EXPECT_TRUE(complete)
      << "green status, the separator line and the unscaled picture on screen; see " << path;
  EXPECT_EQ(shot.width, outer.right - outer.left);
  EXPECT_EQ(shot.height, outer.bottom - outer.top);

  // Closing the window ends the program.
  PostMessageA(run.form(), WM_CLOSE, 0, 0);
  DWORD status = 99;
  ASSERT_TRUE(run.waitForExit(&status));
  EXPECT_EQ(status, 0u);
}

TEST(InstallGuiTest, ClickWritesTheScriptStartsTheConsoleAndEnds) {
  InstallerSetup setup;
  ASSERT_TRUE(setup.copy("plug_recorder.exe", "Install.plug"));
  for (const char* name : {"b.TXD", "A.dff", "notes.txt", "c d.dff"})
    writeFileBytes(setup.installer() + "\\gta3.img\\" + name, "data");
  writeFileBytes(setup.installer() + "\\player.img\\body.dff", "data");
  writeFileBytes(setup.game() + "\\gta_sa.exe", "MZ");
  writeFileBytes(setup.installer() + "\\Install.dat", std::string(5000, 'x'));

  InstallerProcess run;
  ASSERT_TRUE(run.start(setup.installer() + "\\Install.exe", setup.game()));
  ASSERT_TRUE(waitFor([&] { return showsFound(run); }));
  PostMessageA(run.item(IDC_INSTALL), BM_CLICK, 0, 0);
  HWND box = run.waitForBox();
  ASSERT_NE(box, nullptr);
  std::vector<std::string> texts = childTexts(box);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Install Success !"), texts.end());
  EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr) << "one OK button";
  EXPECT_FALSE(IsWindowEnabled(run.form())) << "modal to the installer";

  const std::string g = doubled(setup.game()), i = doubled(setup.installer());
  EXPECT_EQ(readFileBytes(setup.installer() + "\\Install.dat"),
            "-open \"" + g +
                "\\\\models\\\\gta3.img\"\r\n"
                "-export \"A.dff\" \"" +
                i +
                "\\\\Backups\\\\gta3.img\\\\A.dff\"\r\n"
                "-export \"b.TXD\" \"" +
                i +
                "\\\\Backups\\\\gta3.img\\\\b.TXD\"\r\n"
                "-export \"c d.dff\" \"" +
                i +
                "\\\\Backups\\\\gta3.img\\\\c d.dff\"\r\n"
                "-import \"" +
                i +
                "\\\\gta3.img\\\\A.dff\"\r\n"
                "-import \"" +
                i +
                "\\\\gta3.img\\\\b.TXD\"\r\n"
                "-import \"" +
                i +
                "\\\\gta3.img\\\\c d.dff\"\r\n"
                "-close\r\n"
                "-open \"" +
                g +
                "\\\\models\\\\player.img\"\r\n"
                "-export \"body.dff\" \"" +
                i +
                "\\\\Backups\\\\player.img\\\\body.dff\"\r\n"
                "-import \"" +
                i + "\\\\player.img\\\\body.dff\"\r\n");

  // The console was started, not waited for, while the box is still up.
  const std::string record = setup.installer() + "\\plug-record.txt";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(readFileBytes(record), "command line: \"" + setup.installer() +
                                       "\\Install.plug\" -script \"" + setup.installer() +
                                       "\\Install.dat\"\n"
                                       "flags: " +
                                       std::to_string(STARTF_USESHOWWINDOW) +
                                       "\n"
                                       "show: " +
                                       std::to_string(SW_SHOWMAXIMIZED) + "\n");

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  DWORD status = 99;
  ASSERT_TRUE(run.waitForExit(&status));
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(IsWindow(run.form()));
}

// A failing step shows the error report, and the program ends without the
// later steps.
TEST(InstallGuiTest, FailingStepsReportAndEnd) {
  struct Case {
    const char* what;
    const char* removed;  // from the package
    int number;
    bool scriptKept, scriptComplete;
  } cases[] = {
      {"no gta3.img payload folder", "gta3.img", 1001, true, false},
      {"no player.img payload folder", "player.img", 1001, false, false},
      {"no console", "Install.plug", 1006, false, true},
  };
  for (const Case& c : cases) {
    InstallerSetup setup;
    ASSERT_TRUE(setup.copy("plug_recorder.exe", "Install.plug"));
    writeFileBytes(setup.installer() + "\\gta3.img\\a.dff", "data");
    writeFileBytes(setup.installer() + "\\Install.dat", "from before");
    writeFileBytes(setup.game() + "\\gta_sa.exe", "MZ");
    std::filesystem::remove_all(setup.installer() + "\\" + c.removed);

    InstallerProcess run;
    ASSERT_TRUE(run.start(setup.installer() + "\\Install.exe", setup.game())) << c.what;
    ASSERT_TRUE(waitFor([&] { return showsFound(run); })) << c.what;
    PostMessageA(run.item(IDC_INSTALL), BM_CLICK, 0, 0);
    HWND box = run.waitForBox();
    ASSERT_NE(box, nullptr) << c.what;
    std::string report;
    for (const std::string& t : childTexts(box)) report += t + "\n";
    EXPECT_NE(report.find("Error " + std::to_string(c.number)), std::string::npos)
        << c.what << ": " << report;
    EXPECT_EQ(report.find("Install Success !"), std::string::npos) << c.what;

    const std::string g = doubled(setup.game()), i = doubled(setup.installer());
    const std::string gta3Group = "-open \"" + g +
                                  "\\\\models\\\\gta3.img\"\r\n"
                                  "-export \"a.dff\" \"" +
                                  i +
                                  "\\\\Backups\\\\gta3.img\\\\a.dff\"\r\n"
                                  "-import \"" +
                                  i +
                                  "\\\\gta3.img\\\\a.dff\"\r\n"
                                  "-close\r\n";
    std::string script = readFileBytes(setup.installer() + "\\Install.dat");
    if (c.scriptKept) {
      EXPECT_EQ(script, "from before") << c.what;
    } else if (c.scriptComplete) {
      EXPECT_EQ(script, gta3Group + "-open \"" + g + "\\\\models\\\\player.img\"\r\n") << c.what;
    } else {
      EXPECT_EQ(script, gta3Group) << c.what << ": the player.img group is never begun";
    }

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    DWORD status = 0;
    ASSERT_TRUE(run.waitForExit(&status)) << c.what;
    EXPECT_EQ(status, static_cast<DWORD>(c.number)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(setup.installer() + "\\plug-record.txt"))
        << c.what << ": the console must not start";
  }
}

TEST(InstallGuiTest, DisabledButtonIgnoresClicks) {
  InstallerSetup setup;
  ASSERT_TRUE(setup.copy("plug_recorder.exe", "Install.plug"));
  InstallerProcess run;
  ASSERT_TRUE(run.start(setup.installer() + "\\Install.exe", setup.game()));
  ASSERT_TRUE(waitFor([&] { return showsNotFound(run); }));
  PostMessageA(run.item(IDC_INSTALL), BM_CLICK, 0, 0);
  // The click is queued before any later tick, so once a tick has enabled
  // the button the click has been dealt with.
  writeFileBytes(setup.game() + "\\gta_sa.exe", "MZ");
  ASSERT_TRUE(waitFor([&] { return showsFound(run); }));
  EXPECT_EQ(testing::findWindowOf(run.pid(), "#32770", "MorvathInstall"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(setup.installer() + "\\Install.dat"));
  EXPECT_TRUE(IsWindowEnabled(run.form()));
}

}  // namespace
}  // namespace draskel::install
