#include "installer/win32/folder_list.h"

#include <algorithm>
#include <vector>

#include "installer/core/payload_names.h"
#include "installer/win32/dpi.h"
#include "installer/win32/window_text.h"
#include "platform/file_system.h"

namespace draskel::install {

namespace {

// Item data: the entry's depth, and whether its folder is open (on the way
// from the root to the current folder) or closed (a subfolder).
constexpr LPARAM kOpenFlag = 0x10000;

int depthOf(LPARAM data) { return static_cast<int>(data & 0xFFFF); }
bool isOpen(LPARAM data) { return (data & kOpenFlag) != 0; }

constexpr int kGlyphWidth = 16, kIndent = 10;

// A folder drawn with GDI in a 16 x 16 cell (at 96 DPI): a tab and a body,
// with a front flap swung down when it is open.
void drawFolderGlyph(HDC dc, int x, int y, int dpi, bool open) {
  auto s = [dpi](int v) { return scaleFrom96(v, dpi); };
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 96, 16));
  HBRUSH back = CreateSolidBrush(RGB(232, 184, 72));
  HBRUSH front = CreateSolidBrush(RGB(252, 220, 120));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, back);
  POINT body[] = {{x + s(1), y + s(3)},  {x + s(6), y + s(3)},   {x + s(7), y + s(4)},
                  {x + s(14), y + s(4)}, {x + s(14), y + s(13)}, {x + s(1), y + s(13)}};
  Polygon(dc, body, 6);
  SelectObject(dc, front);
  if (open) {
    POINT flap[] = {
        {x + s(3), y + s(7)}, {x + s(16), y + s(7)}, {x + s(14), y + s(13)}, {x + s(1), y + s(13)}};
    Polygon(dc, flap, 4);
  } else {
    Rectangle(dc, x + s(1), y + s(6), x + s(15), y + s(14));
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(front);
  DeleteObject(back);
  DeleteObject(pen);
}

}  // namespace

bool FolderList::setPath(const std::string& text) {
  // For "x:" the full path is the drive's current folder.
  FullPath resolved;
  if (text.empty() || !defaultFileSystem().resolveFullPath(text, &resolved).ok()) return false;
  const std::string& full = resolved.path;
  if (defaultFileSystem().pathKind(full) != FileSystem::PathKind::kFolder) return false;
  FolderChain chain = splitFolderPath(full);
  if (chain.root.empty()) return false;
  std::string folder = folderAtDepth(chain, chain.names.size());
  std::vector<FolderEntry> entries;
  if (!defaultFileSystem().listFolder(folder, &entries).ok()) return false;

  std::vector<std::string> subfolders;
  for (const FolderEntry& entry : entries)
    if (entry.isFolder && !entry.hidden) subfolders.push_back(entry.name);
  std::sort(subfolders.begin(), subfolders.end(),
            [](const std::string& a, const std::string& b) { return lessIgnoringCase(a, b); });

  path_ = folder;
  chain_ = chain;
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  auto add = [this](const std::string& text, LPARAM data) {
    const std::wstring wide = wideFromAnsi(text);
    LRESULT index = SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    if (index >= 0) SendMessageW(list_, LB_SETITEMDATA, static_cast<WPARAM>(index), data);
  };
  add(chain_.root, kOpenFlag);
  for (size_t i = 0; i < chain_.names.size(); ++i)
    add(chain_.names[i], kOpenFlag | static_cast<LPARAM>(i + 1));
  const LPARAM subDepth = static_cast<LPARAM>(chain_.names.size() + 1);
  for (const std::string& name : subfolders) add(name, subDepth);
  SendMessageW(list_, LB_SETCURSEL, chain_.names.size(), 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
  return true;
}

void FolderList::openEntry(int index) {
  int count = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
  if (index < 0 || index >= count) return;
  int ancestors = static_cast<int>(chain_.names.size());
  std::string target;
  if (index <= ancestors) {
    target = folderAtDepth(chain_, static_cast<size_t>(index));
  } else {
    target = subfolderPath(path_, listBoxText(list_, index));
  }
  // A folder that went away meanwhile: show the current one afresh.
  if (!setPath(target)) setPath(path_);
}

void FolderList::openHighlighted() {
  openEntry(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
}

int FolderList::itemHeight(HFONT font, int dpi) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return std::max<int>(metrics.tmHeight, scaleFrom96(kGlyphWidth, dpi)) + scaleFrom96(2, dpi);
}

void FolderList::drawItem(const DRAWITEMSTRUCT& item, int dpi) const {
  if (item.itemID == static_cast<UINT>(-1)) return;
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rect, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));

  LPARAM data = static_cast<LPARAM>(item.itemData);
  int x = rect.left + scaleFrom96(2 + kIndent * depthOf(data), dpi);
  int glyph = scaleFrom96(kGlyphWidth, dpi);
  drawFolderGlyph(dc, x, rect.top + (rect.bottom - rect.top - glyph) / 2, dpi, isOpen(data));

  // Drawn in UTF-16: the narrow calls draw in the system's code page, not
  // the program's, and would garble any name outside it.
  std::wstring text(static_cast<size_t>(std::max<LRESULT>(
                        0, SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0))),
                    L'\0');
  text.resize(static_cast<size_t>(
      std::max<LRESULT>(0, SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID,
                                        reinterpret_cast<LPARAM>(text.data())))));
  RECT textRect = rect;
  textRect.left = x + glyph + scaleFrom96(4, dpi);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

}  // namespace draskel::install
