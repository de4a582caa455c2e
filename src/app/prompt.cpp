// The main prompt: the main screen and its one-key commands E, S, L, X and Q.
#include "app/app.h"
#include "base/ascii.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "editor/editor.h"
#include "app/app_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;
using namespace tamlex::editor;

namespace tamlex::app {

namespace {

const char* const kScreenFile = "Screen.dat";

// Section 0 of the screen file with the version in place, the cursor on the
// prompt row. Without the file only its missing line is shown, which nothing
// is then written over.
void DrawMainScreen() {
  const bool missing = !FileExists(kScreenFile);
  DisplayFile(0, kScreenFile);
  if (missing) return;
  ConsoleSetColours(10, 0);
  ConsoleWriteAt(3, 2, "Version");
  ConsoleWriteAt(5, 3, "1.0");
  ConsoleGotoXY(39, 20);
  ConsoleSetColours(10, 0);
}

}  // namespace

void RunMainPrompt() {
  ReadHostConfig();
  if (StopFlag()) return;
  EditorSettings settings = CurrentEditorSettings();
  settings.minPasswordLength = AppMutable().MinPasswordLength;
  EditorSetSettings(settings);
  DrawMainScreen();
  for (;;) {
    uint8_t key = UpperAscii(ConsoleReadKey());
    switch (key) {
      case 'E': {
        ConsoleWriteAt(24, 20, "Please Enter Name To Edit : ");
        std::string name = ConsoleReadLine();
        OpenEditor(name, true, 0);
        break;
      }
      case 'S': {
        ConsoleWriteAt(24, 20, "Please Enter A Keyword : ");
        std::string keyword = ConsoleReadLine();
        if (!keyword.empty()) BrowseUsers(ListMode::kKeyword, keyword);
        break;
      }
      case 'L':
        BrowseUsers(ListMode::kFull, "");
        break;
      case 'X':
        break;
      case 'Q':
        return;
      default:
        continue;  // other keys: nothing, and no redraw
    }
    DrawMainScreen();
  }
}

}  // namespace tamlex::app
