// Install.exe: shows Form1 and runs its message loop until the window is
// closed or the install step ends the program.
#include <windows.h>

#include <string>

#include "installer/core/mod_texts.h"
#include "installer/win32/form1.h"
#include "installer/win32/install_platform.h"
#include "installer/win32/window_text.h"
#include "platform/file_system.h"

namespace draskel::install {
namespace {

// The folder list starts at the working folder; the texts and the picture
// come from Install.ini and Install.bmp beside the program, where a mod
// author put them.
Form1Settings settingsFromBeside() {
  Form1Settings settings;
  FullPath current;
  if (defaultFileSystem().resolveFullPath(".", &current).ok()) settings.startFolder = current.path;
  const std::string folder = programFolder();
  std::string ini, reason;
  if (readWholeFile(folder + "\\Install.ini", &ini, &reason)) {
    ModTexts texts = parseModTexts(ini);
    for (std::string* text :
         {&texts.windowCaption, &texts.authorLine, &texts.titleLine, &texts.messageCaption})
      *text = ansiFromUtf8(*text);
    settings.texts = texts;
  }
  const std::string picture = folder + "\\Install.bmp";
  if (defaultFileSystem().pathKind(picture) == FileSystem::PathKind::kFile)
    settings.picturePath = picture;
  return settings;
}

}  // namespace
}  // namespace draskel::install

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  using namespace draskel::install;
  // A drive without media answers with an error instead of a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Form1* form = Form1::create(instance, showCommand, settingsFromBeside());
  if (!form) return 1;
  HWND window = form->window();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) dispatchMessage(window, &message);
  return static_cast<int>(message.wParam);
}
