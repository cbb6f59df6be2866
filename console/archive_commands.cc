// Commands that bind the console's archive to files.
#include "console/commands.h"
#include "console/console.h"
#include "console/message.h"

namespace draskel {

bool runSave(Console& console, Cursor&) {
  printMessage(console.out(), MessageSeverity::Warning,
               "-save command isn't currently implemented to Draskel, it may be implemented later");
  return false;
}

bool runExit(Console&, Cursor&) { return true; }

}  // namespace draskel
