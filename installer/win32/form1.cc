#include "installer/win32/form1.h"

#include <vector>

#include "installer/core/form1_layout.h"
#include "installer/core/install_steps.h"
#include "installer/core/paths.h"
#include "installer/win32/dpi.h"
#include "installer/win32/drive_list.h"
#include "installer/win32/install_platform.h"
#include "installer/win32/resource_ids.h"

namespace draskel::install {

namespace {

constexpr char kClassName[] = "DraskelInstallForm1";
// A fixed dialog frame: no sizing border, no minimize or maximize button.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// The open drive list's height beyond its closed one, at 96 DPI.
constexpr int kDrive1DropHeight = 160;

std::string windowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int n = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

std::string currentFolder() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return {};
  std::vector<char> buffer(n);
  n = GetCurrentDirectoryA(n, buffer.data());
  return std::string(buffer.data(), n);
}

bool registerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  // The window icon is a single 16 x 16 image; large sizes are made from it.
  windowClass.hIcon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(IDI_FORM1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  windowClass.hIconSm =
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_FORM1), IMAGE_ICON, 16, 16, 0));
  return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A drop-down list's closed height follows its font. It is brought to the
// layout's height through the selection field's height; systems differ in
// how the field's height that is set relates to the one that is read, so
// the result is measured and corrected.
void fitClosedHeight(HWND combo, int height) {
  LRESULT field = SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  for (int attempt = 0; attempt < 4 && field > 0; ++attempt) {
    RECT closed;
    GetWindowRect(combo, &closed);
    int difference = height - (closed.bottom - closed.top);
    if (difference == 0 || field + difference <= 0) break;
    field += difference;
    SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

}  // namespace

Form1* Form1::create(HINSTANCE instance, int showCommand) {
  if (!registerClass(instance, &Form1::windowProc)) return nullptr;
  Form1* form = new Form1(instance);
  HWND window = CreateWindowExA(kExStyle, kClassName, kForm1Caption, kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, form);
  if (!window) {
    delete form;
    return nullptr;
  }
  form->centreOnScreen();
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(form->drive1_);
  return form;
}

Form1::~Form1() {
  if (font_) DeleteObject(font_);
  if (picture_) DeleteObject(picture_);
}

void dispatchMessage(HWND form, MSG* message) {
  if (IsWindow(form) && IsDialogMessageA(form, message)) return;
  TranslateMessage(message);
  DispatchMessageA(message);
}

LRESULT CALLBACK Form1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete form;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return form->handle(message, wParam, lParam);
}

LRESULT Form1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      dpi_ = dpiForWindow(window_);
      font_ = createMessageFont(dpi_);
      picture_ = static_cast<HBITMAP>(LoadImageA(instance_, MAKEINTRESOURCEA(IDB_PICTURE1),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
      HMENU menu = GetSystemMenu(window_, FALSE);
      for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
        DeleteMenu(menu, command, MF_BYCOMMAND);
      createControls();
      layOut();
      std::string start = currentFolder();
      dir1_.setPath(start);
      fillDriveList(drive1_, start);
      drive1Index_ = static_cast<int>(SendMessageA(drive1_, CB_GETCURSEL, 0, 0));
      SetTimer(window_, IDT_TIMER1, kTimer1IntervalMs, nullptr);
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      HFONT old = font_;
      font_ = createMessageFont(dpi_);
      layOut();
      if (old) DeleteObject(old);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(window_, nullptr, TRUE);
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlID == IDC_DIR1) {
        item->itemHeight = static_cast<UINT>(FolderList::itemHeight(font_, dpi_));
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == IDC_DIR1) {
        dir1_.drawItem(*item, dpi_);
        return TRUE;
      }
      if (item->CtlID == IDC_PICTURE1) {
        drawPicture1(*item);
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC: {
      // The system's colours, except for the status line once it has one.
      LRESULT brush = DefWindowProcA(window_, message, wParam, lParam);
      if (reinterpret_cast<HWND>(lParam) == label2_ && label2Colour_)
        SetTextColor(reinterpret_cast<HDC>(wParam), *label2Colour_);
      return brush;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      paintLine2(dc);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_TIMER:
      if (wParam == IDT_TIMER1) Timer1_Timer();
      return 0;
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window_, focus)) lastFocus_ = focus;
      } else {
        SetFocus(lastFocus_ && IsWindowEnabled(lastFocus_) ? lastFocus_ : drive1_);
      }
      return 0;
    case WM_DESTROY:
      KillTimer(window_, IDT_TIMER1);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}

void Form1::createControls() {
  auto make = [this](DWORD exStyle, const char* className, const char* text, DWORD style, int id) {
    HWND control =
        CreateWindowExA(exStyle, className, text, WS_CHILD | style, 0, 0, 10, 10, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  // Made in focus order, which is the order of the Tab key.
  const DWORD label = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  drive1_ =
      make(0, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, IDC_DRIVE1);
  label1_ = make(0, "STATIC", kLabel1Caption, label, IDC_LABEL1);
  dir1Window_ = make(WS_EX_CLIENTEDGE, "LISTBOX", "",
                     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                         LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                     IDC_DIR1);
  dir1_.attach(dir1Window_);
  label2_ = make(0, "STATIC", kLabel2StartCaption, label, IDC_LABEL2);
  command1_ = make(0, "BUTTON", kCommand1Caption,
                   WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, IDC_COMMAND1);
  // Never shown: the install step's file list.
  file1_ = make(0, "LISTBOX", "", LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, IDC_FILE1);
  picture1_ = make(WS_EX_CLIENTEDGE, "STATIC", "", WS_VISIBLE | SS_OWNERDRAW, IDC_PICTURE1);
  label3_ = make(0, "STATIC", kLabel3Caption, label, IDC_LABEL3);
  label4_ = make(0, "STATIC", kLabel4Caption, label, IDC_LABEL4);
}

void Form1::layOut() {
  const struct {
    std::string_view name;
    HWND window;
  } controls[] = {{"Drive1", drive1_},     {"Label1", label1_},     {"Dir1", dir1Window_},
                  {"Label2", label2_},     {"Command1", command1_}, {"File1", file1_},
                  {"Picture1", picture1_}, {"Label3", label3_},     {"Label4", label4_}};
  for (const auto& control : controls) {
    SendMessageA(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    PixelRect r = toPixels(findControl(control.name)->twips, dpi_);
    int height = r.height();
    if (control.window == drive1_) height += scaleFrom96(kDrive1DropHeight, dpi_);
    MoveWindow(control.window, r.left, r.top, r.width(), height, TRUE);
    if (control.window == drive1_) fitClosedHeight(drive1_, r.height());
  }
  SendMessageA(dir1Window_, LB_SETITEMHEIGHT, 0, FolderList::itemHeight(font_, dpi_));

  RECT client = {0, 0, twipsToPixels(kClientWidthTwips, dpi_),
                 twipsToPixels(kClientHeightTwips, dpi_)};
  RECT outer = windowRectForClient(client, kStyle, kExStyle, dpi_);
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::centreOnScreen() {
  RECT outer;
  GetWindowRect(window_, &outer);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor))
    screen = monitor.rcMonitor;
  int width = outer.right - outer.left, height = outer.bottom - outer.top;
  SetWindowPos(window_, nullptr, screen.left + (screen.right - screen.left - width) / 2,
               screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::paintLine2(HDC dc) const {
  HPEN pen = CreatePen(PS_SOLID, scaleFrom96(1, dpi_), GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, twipsToPixels(kLine2X1, dpi_), twipsToPixels(kLine2Y1, dpi_), nullptr);
  LineTo(dc, twipsToPixels(kLine2X2, dpi_), twipsToPixels(kLine2Y2, dpi_));
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Form1::drawPicture1(const DRAWITEMSTRUCT& item) const {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!picture_) return;
  BITMAP bitmap;
  GetObjectA(picture_, sizeof bitmap, &bitmap);
  HDC memory = CreateCompatibleDC(item.hDC);
  HGDIOBJ old = SelectObject(memory, picture_);
  // Unscaled, from the top-left corner, whatever the DPI.
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, bitmap.bmWidth, bitmap.bmHeight, memory, 0, 0,
         SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void Form1::onCommand(int id, int notification) {
  switch (id) {
    case IDC_DRIVE1: {
      // While the list is open the arrow keys only browse; the choice counts
      // once it is made.
      bool chosen =
          notification == CBN_SELENDOK || notification == CBN_CLOSEUP ||
          (notification == CBN_SELCHANGE && !SendMessageA(drive1_, CB_GETDROPPEDSTATE, 0, 0));
      if (chosen && SendMessageA(drive1_, CB_GETCURSEL, 0, 0) != drive1Index_) Drive1_Change();
      break;
    }
    case IDC_DIR1:
      if (notification == LBN_DBLCLK) dir1_.openHighlighted();
      break;
    case IDOK: {
      // Enter, as the dialog keyboard handling reports it.
      HWND focus = GetFocus();
      if (focus == dir1Window_) dir1_.openHighlighted();
      if (focus == command1_ && IsWindowEnabled(command1_)) Command1_Click();
      break;
    }
    case IDC_COMMAND1:
      // A click sent to a disabled button is no click.
      if (notification == BN_CLICKED && IsWindowEnabled(command1_)) Command1_Click();
      break;
  }
}

void Form1::Drive1_Change() {
  drive1Index_ = static_cast<int>(SendMessageA(drive1_, CB_GETCURSEL, 0, 0));
  // A drive that is not ready leaves the folder list where it was.
  dir1_.setPath(driveOfEntry(selectedDriveText(drive1_)));
}

void Form1::Timer1_Timer() {
  bool found = GetFileAttributesA(gameProbePath(dir1_.path()).c_str()) != INVALID_FILE_ATTRIBUTES;
  const char* caption = found ? kFoundCaption : kNotFoundCaption;
  COLORREF colour = found ? kFoundColour : kNotFoundColour;
  // Set only on change, so the label does not flicker ten times a second.
  if (windowText(label2_) != caption) SetWindowTextA(label2_, caption);
  if (label2Colour_ != colour) {
    label2Colour_ = colour;
    InvalidateRect(label2_, nullptr, TRUE);
  }
  if (!found && GetFocus() == command1_) SetFocus(dir1Window_);
  EnableWindow(command1_, found);
}

void Form1::Command1_Click() {
  if (installing_) return;
  installing_ = true;
  Win32InstallPlatform platform(window_, file1_);
  clickInstall({programFolder(), dir1_.path()}, platform);
}

}  // namespace draskel::install
