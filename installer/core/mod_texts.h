// The texts that a mod author changes without a compiler, from Install.ini
// beside Install.exe (UTF-8, lines of "Key=Text"):
//
//   WindowCaption=MORVATH MOD V1 Install
//   AuthorLine=A modification made by Morvath
//   TitleLine=Morvath MOD For GTA San Andreas
//   MessageCaption=MorvathInstall
//
// Keys are matched without regard to case; blanks around keys and texts,
// lines beginning with ';' or '#', "[section]" lines, unknown keys and a
// UTF-8 byte order mark are passed over. A key that is not given keeps its
// built-in text.
#ifndef DRASKEL_INSTALLER_CORE_MOD_TEXTS_H_
#define DRASKEL_INSTALLER_CORE_MOD_TEXTS_H_

#include <string>
#include <string_view>

#include "installer/core/form1_layout.h"
#include "installer/core/install_steps.h"

namespace draskel::install {

struct ModTexts {
  std::string windowCaption = kWindowCaption;
  std::string authorLine = kAuthorCaption;
  std::string titleLine = kTitleCaption;
  std::string messageCaption = kApplicationTitle;  // of every message box
};

ModTexts parseModTexts(std::string_view ini);

}  // namespace draskel::install

#endif  // DRASKEL_INSTALLER_CORE_MOD_TEXTS_H_
