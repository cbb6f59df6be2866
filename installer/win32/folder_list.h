// The folder list: the current folder's ancestors from the root down,
// the folder itself, and its subfolders, in an owner-drawn list box.
// Opening an entry makes it the current folder; highlighting one does not.
#ifndef DRASKEL_INSTALLER_WIN32_FOLDER_LIST_H_
#define DRASKEL_INSTALLER_WIN32_FOLDER_LIST_H_

#include <windows.h>

#include <string>

#include "installer/core/paths.h"

namespace draskel::install {

class FolderList {
 public:
  void attach(HWND list) { list_ = list; }
  HWND window() const { return list_; }

  // Makes `text` (a folder, or a drive "x:" meaning that drive's current
  // folder) the current folder. False, with nothing changed, when it is no
  // readable folder; a drive without media is one such case.
  bool setPath(const std::string& text);
  // No trailing "\" except at a root.
  const std::string& path() const { return path_; }

  // Opens entry `index`: an ancestor, the folder itself, or a subfolder.
  void openEntry(int index);
  void openHighlighted();

  // Item height for the list's font.
  static int itemHeight(HFONT font, int dpi);
  void drawItem(const DRAWITEMSTRUCT& item, int dpi) const;

 private:
  HWND list_ = nullptr;
  std::string path_;
  FolderChain chain_;
};

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_WIN32_FOLDER_LIST_H_
