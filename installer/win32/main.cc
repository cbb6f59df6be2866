// Install.exe: shows Form1 and runs its message loop until the window is
// closed or the install step ends the program.
#include <windows.h>

#include "installer/win32/form1.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // A drive without media answers with an error instead of a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  draskel::install::Form1* form = draskel::install::Form1::create(instance, showCommand);
  if (!form) return 1;
  HWND window = form->window();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0)
    draskel::install::dispatchMessage(window, &message);
  return static_cast<int>(message.wParam);
}
