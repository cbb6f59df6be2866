#include "installer/win32/form1.h"

#include "installer/core/form1_layout.h"
#include "installer/core/install_steps.h"
#include "installer/core/paths.h"
#include "installer/win32/dpi.h"
#include "installer/win32/drive_list.h"
#include "installer/win32/install_platform.h"
#include "installer/win32/resource_ids.h"
#include "installer/win32/window_text.h"
#include "platform/file_system.h"

namespace draskel::install {

namespace {

constexpr char kClassName[] = "DraskelInstallForm1";
// A fixed dialog frame: no sizing border, no minimize or maximize button.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// The open drive list's height beyond its closed one, at 96 DPI.
constexpr int kDropHeight = 160;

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
      LoadImageA(instance, MAKEINTRESOURCEA(IDI_WINDOW), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  windowClass.hIconSm =
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_WINDOW), IMAGE_ICON, 16, 16, 0));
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

Form1* Form1::create(HINSTANCE instance, int showCommand, const Form1Settings& settings) {
  if (!registerClass(instance, &Form1::windowProc)) return nullptr;
  Form1* form = new Form1(instance, settings);
  HWND window =
      CreateWindowExA(kExStyle, kClassName, settings.texts.windowCaption.c_str(), kStyle,
                      CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, form);
  if (!window) {
    delete form;
    return nullptr;
  }
  form->centreOnScreen();
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(form->driveList_);
  return form;
}

Form1::~Form1() {
  if (font_) DeleteObject(font_);
  if (pictureBitmap_) DeleteObject(pictureBitmap_);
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
    case WM_CREATE: onCreate(); return 0;
    case WM_DPICHANGED:
      onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_MEASUREITEM:
      if (onMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_DRAWITEM:
      if (onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      return onControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_PAINT: onPaint(); return 0;
    case WM_TIMER:
      if (wParam == IDT_DETECTION) detectGame();
      return 0;
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_ACTIVATE: onActivate(LOWORD(wParam) != WA_INACTIVE); return 0;
    case WM_CLOSE:
      // The install step runs inside this window's handler and ends the
      // program itself.
      if (installing_) return 0;
      break;
    case WM_DESTROY:
      KillTimer(window_, IDT_DETECTION);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}

void Form1::onCreate() {
  dpi_ = dpiForWindow(window_);
  font_ = createMessageFont(dpi_);
  if (!settings_.picturePath.empty()) {
    pictureBitmap_ =
        static_cast<HBITMAP>(LoadImageA(nullptr, settings_.picturePath.c_str(), IMAGE_BITMAP, 0, 0,
                                        LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  }
  if (!pictureBitmap_) {
    pictureBitmap_ = static_cast<HBITMAP>(LoadImageA(instance_, MAKEINTRESOURCEA(IDB_PICTURE),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  }
  HMENU menu = GetSystemMenu(window_, FALSE);
  for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
    DeleteMenu(menu, command, MF_BYCOMMAND);
  createControls();
  layOut();
  const std::string& start = settings_.startFolder;
  if (!folderList_.setPath(start)) folderList_.setPath(splitFolderPath(start).root);
  fillDriveList(driveList_, start);
  driveIndex_ = static_cast<int>(SendMessageA(driveList_, CB_GETCURSEL, 0, 0));
  SetTimer(window_, IDT_DETECTION, kDetectionIntervalMs, nullptr);
}

void Form1::onDpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  HFONT old = font_;
  font_ = createMessageFont(dpi_);
  layOut();
  if (old) DeleteObject(old);
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

bool Form1::onMeasureItem(MEASUREITEMSTRUCT& item) const {
  if (item.CtlID != IDC_FOLDER_LIST) return false;
  item.itemHeight = static_cast<UINT>(FolderList::itemHeight(font_, dpi_));
  return true;
}

bool Form1::onDrawItem(const DRAWITEMSTRUCT& item) const {
  switch (item.CtlID) {
    case IDC_FOLDER_LIST: folderList_.drawItem(item, dpi_); return true;
    case IDC_PICTURE: drawPicture(item); return true;
  }
  return false;
}

// The system's colours, except for the status line once it has one.
LRESULT Form1::onControlColour(HDC dc, HWND control) {
  LRESULT brush = DefWindowProcA(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(control));
  if (control == status_ && statusColour_) SetTextColor(dc, *statusColour_);
  return brush;
}

void Form1::onPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  paintSeparator(dc);
  EndPaint(window_, &paint);
}

// The focus leaves with the window and comes back to where it was.
void Form1::onActivate(bool active) {
  if (!active) {
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus)) lastFocus_ = focus;
  } else {
    SetFocus(lastFocus_ && IsWindowEnabled(lastFocus_) ? lastFocus_ : driveList_);
  }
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
  driveList_ = make(0, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                    IDC_DRIVE_LIST);
  prompt_ = make(0, "STATIC", kPromptCaption, label, IDC_PROMPT);
  folderList_.attach(make(WS_EX_CLIENTEDGE, "LISTBOX", "",
                          WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                              LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                          IDC_FOLDER_LIST));
  status_ = make(0, "STATIC", kStartStatusCaption, label, IDC_STATUS);
  installButton_ = make(0, "BUTTON", kInstallCaption,
                        WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, IDC_INSTALL);
  // Never shown: the install step's file list.
  fileList_ = make(0, "LISTBOX", "", LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, IDC_FILE_LIST);
  picture_ = make(WS_EX_CLIENTEDGE, "STATIC", "", WS_VISIBLE | SS_OWNERDRAW, IDC_PICTURE);
  author_ = make(0, "STATIC", settings_.texts.authorLine.c_str(), label, IDC_AUTHOR);
  title_ = make(0, "STATIC", settings_.texts.titleLine.c_str(), label, IDC_TITLE);
}

void Form1::layOut() {
  const struct {
    std::string_view name;
    HWND window;
  } controls[] = {
      {"driveList", driveList_}, {"prompt", prompt_},         {"folderList", folderList_.window()},
      {"status", status_},       {"install", installButton_}, {"fileList", fileList_},
      {"picture", picture_},     {"author", author_},         {"title", title_}};
  for (const auto& control : controls) {
    SendMessageA(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    PixelRect r = toPixels(findControl(control.name)->twips, dpi_);
    int height = r.height();
    if (control.window == driveList_) height += scaleFrom96(kDropHeight, dpi_);
    MoveWindow(control.window, r.left, r.top, r.width(), height, TRUE);
    if (control.window == driveList_) fitClosedHeight(driveList_, r.height());
  }
  SendMessageA(folderList_.window(), LB_SETITEMHEIGHT, 0, FolderList::itemHeight(font_, dpi_));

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

void Form1::paintSeparator(HDC dc) const {
  HPEN pen = CreatePen(PS_SOLID, scaleFrom96(1, dpi_), GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, twipsToPixels(kSeparatorX1, dpi_), twipsToPixels(kSeparatorY1, dpi_), nullptr);
  LineTo(dc, twipsToPixels(kSeparatorX2, dpi_), twipsToPixels(kSeparatorY2, dpi_));
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Form1::drawPicture(const DRAWITEMSTRUCT& item) const {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!pictureBitmap_) return;
  BITMAP bitmap;
  GetObjectA(pictureBitmap_, sizeof bitmap, &bitmap);
  HDC memory = CreateCompatibleDC(item.hDC);
  HGDIOBJ old = SelectObject(memory, pictureBitmap_);
  // Unscaled, from the top-left corner, whatever the DPI.
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, bitmap.bmWidth, bitmap.bmHeight, memory, 0, 0,
         SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void Form1::onCommand(int id, int notification) {
  switch (id) {
    case IDC_DRIVE_LIST: {
      // While the list is open the arrow keys only browse; the choice counts
      // once it is made.
      bool chosen =
          notification == CBN_SELENDOK || notification == CBN_CLOSEUP ||
          (notification == CBN_SELCHANGE && !SendMessageA(driveList_, CB_GETDROPPEDSTATE, 0, 0));
      if (chosen && SendMessageA(driveList_, CB_GETCURSEL, 0, 0) != driveIndex_) driveChanged();
      break;
    }
    case IDC_FOLDER_LIST:
      if (notification == LBN_DBLCLK) folderList_.openHighlighted();
      break;
    case IDOK: {
      // Enter, as the dialog keyboard handling reports it.
      HWND focus = GetFocus();
      if (focus == folderList_.window()) folderList_.openHighlighted();
      if (focus == installButton_ && IsWindowEnabled(installButton_)) installClicked();
      break;
    }
    case IDC_INSTALL:
      // A click sent to a disabled button is no click.
      if (notification == BN_CLICKED && IsWindowEnabled(installButton_)) installClicked();
      break;
  }
}

void Form1::driveChanged() {
  driveIndex_ = static_cast<int>(SendMessageA(driveList_, CB_GETCURSEL, 0, 0));
  // A drive that is not ready leaves the folder list where it was.
  folderList_.setPath(driveOfEntry(comboBoxText(driveList_, driveIndex_)));
}

void Form1::detectGame() {
  bool found = defaultFileSystem().pathExists(gameProbePath(folderList_.path()));
  const char* caption = found ? kFoundCaption : kNotFoundCaption;
  COLORREF colour = found ? kFoundColour : kNotFoundColour;
  // Set only on change, so the label does not flicker ten times a second.
  if (windowText(status_) != caption) SetWindowTextA(status_, caption);
  if (statusColour_ != colour) {
    statusColour_ = colour;
    InvalidateRect(status_, nullptr, TRUE);
  }
  if (!found && GetFocus() == installButton_) SetFocus(folderList_.window());
  EnableWindow(installButton_, found);
}

void Form1::installClicked() {
  if (installing_) return;
  installing_ = true;
  Win32InstallPlatform platform(window_, fileList_);
  clickInstall({programFolder(), folderList_.path(), settings_.texts.messageCaption}, platform);
}

}  // namespace draskel::install
