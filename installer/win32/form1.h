// Form1, the installer's only window: the game folder is picked with the
// drive and folder lists, a 100 ms timer tells whether "gta_sa.exe" is in
// it, and "Install" runs the install step.
#ifndef DRASKEL_INSTALLER_WIN32_FORM1_H_
#define DRASKEL_INSTALLER_WIN32_FORM1_H_

#include <windows.h>

#include <optional>
#include <string>

#include "installer/win32/folder_list.h"

namespace draskel::install {

class Form1 {
 public:
  // Creates the window with its controls and shows it, centred on the
  // screen. Null when the window cannot be made. The object lives as long
  // as its window.
  static Form1* create(HINSTANCE instance, int showCommand);

  HWND window() const { return window_; }
  // Dir1's current folder: the game folder.
  const std::string& gameFolder() const { return dir1_.path(); }
  int dpi() const { return dpi_; }

 private:
  explicit Form1(HINSTANCE instance) : instance_(instance) {}
  ~Form1();
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void createControls();
  void layOut();
  void centreOnScreen();
  void paintLine2(HDC dc) const;
  void drawPicture1(const DRAWITEMSTRUCT& item) const;
  void onCommand(int id, int notification);

  void Drive1_Change();
  void Timer1_Timer();
  void Command1_Click();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND label1_ = nullptr, drive1_ = nullptr, dir1Window_ = nullptr, label2_ = nullptr,
       command1_ = nullptr, file1_ = nullptr, picture1_ = nullptr, label3_ = nullptr,
       label4_ = nullptr;
  FolderList dir1_;
  int dpi_ = 96;
  HFONT font_ = nullptr;
  HBITMAP picture_ = nullptr;
  // Label2's text colour; none: the system's.
  std::optional<COLORREF> label2Colour_;
  int drive1Index_ = -1;
  bool installing_ = false;
  HWND lastFocus_ = nullptr;
};

// Delivers one message of the thread's queue, with the dialog keyboard
// handling (Tab, Enter) for `form`, a window that may be gone already.
void dispatchMessage(HWND form, MSG* message);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_FORM1_H_
