// The paged user list: the users matching a keyword or a security ceiling,
// eight names to a page, a highlight to move, and the chosen one opened in the
// editor.
#include <string>

#include "door/console/console.h"
#include "door/console/display.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
constexpr int kPageSize = 8;
constexpr int kFirstRow = 14;

struct ListView {
  int count = 0, pages = 0;
  int top = 1, next = 1, page = 1, highlight = 1;
};

// A number as at least two digits.
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A number as exactly three digits, with leading zeros.
std::string ThreeDigits(int n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

// The page counter. Up to 99 pages the two numbers sit in their two places
// (54 and 57 of row 13); beyond, three digits each would run into each other,
// so the page, "/" and the count take columns 54 to 60 as "001/125".
void DrawPageNumber(const ListView& v, bool withCount) {
  ConsoleSetColours(13, 0);
  if (v.pages <= 99) {
    ConsoleWriteAt(54, 13, TwoDigits(v.page));
    if (withCount) ConsoleWriteAt(57, 13, TwoDigits(v.pages));
    return;
  }
  ConsoleWriteAt(54, 13, ThreeDigits(v.page));
  if (!withCount) return;
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(57, 13, "/");
  ConsoleSetColours(13, 0);
  ConsoleWriteAt(58, 13, ThreeDigits(v.pages));
}

// Writes entry k of the list on its page row, centred between columns 20 and 61.
void DrawEntry(const ListView& v, int entry) {
  const std::string& name = UserFile().matchList[entry].Name;
  const int column = 40 - static_cast<int>(name.size()) / 2;
  ConsoleWriteFileTextAt(column, entry - v.top + kFirstRow, name);
}

// Draws the names of the page that starts at top.
void DrawPage(ListView& v) {
  ConsoleSetColours(10, 0);
  while (v.next <= v.count && v.next < v.top + kPageSize) {
    DrawEntry(v, v.next);
    ++v.next;
  }
}

// Redraws the highlighted entry in the given colour.
void DrawHighlight(const ListView& v, int colour) {
  ConsoleSetColours(colour, 0);
  DrawEntry(v, v.top + v.highlight - 1);
}

// Blanks the page, draws the new one with its number and the first row lit.
void TurnPage(ListView& v) {
  for (int row = kFirstRow; row < kFirstRow + kPageSize; ++row) {
    ConsoleWriteAt(20, row, std::string(41, ' '));
  }
  v.next = v.top;
  v.highlight = 1;
  DrawPage(v);
  DrawPageNumber(v, false);
  DrawHighlight(v, 14);
}
}  // namespace

// Collects the users for the mode, lets the operator pick one, and edits it.
void BrowseUsers(ListMode mode, const std::string& keyword) {
  DisplayFile(3, EditorSettingsMutable().screenFile);
  ListView v;
  v.count = mode == ListMode::kFull ? CollectBySecurity(EditorSettingsMutable().listSecurityCeiling)
                                    : CollectByKeyword(keyword.substr(0, 41));
  if (v.count > kMatchListMax) v.count = kMatchListMax;
  ConsoleWriteAt(2, 2, " ");
  if (v.count == 0) {
    ConsoleWriteAt(54, 13, "00");
    ConsoleWriteAt(57, 13, "00");
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(28, 17, "Sorry No Users Found");
    ConsoleWriteAt(29, 18, "Press Any Key to Continue");
    ConsoleReadKey();
    return;
  }
  v.pages = v.count / kPageSize + (v.count % kPageSize != 0 ? 1 : 0);
  ConsoleSetColours(13, 0);
  if (v.count > kPageSize) ConsoleWriteAt(24, 12, "Use LEFT And RIGHT To Scroll Pages");
  DrawPageNumber(v, true);
  // The list holds kMatchListMax users: a collection that found more says so,
  // or the sysop would take the list for all of them.
  if (UserFile().matchesLeftOut != 0) {
    const uint32_t more = UserFile().matchesLeftOut;
    const std::string notice = "The list stops at " + std::to_string(kMatchListMax) + " users: " +
                               std::to_string(more) + " more " + (more == 1 ? "user matches" : "users match") +
                               " but " + (more == 1 ? "is" : "are") + " not shown";
    ConsoleSetColours(14, 0);
    ConsoleWriteAt(41 - static_cast<int>(notice.size()) / 2, 23, notice);
  }
  DrawPage(v);
  DrawHighlight(v, 14);
  for (;;) {
    uint8_t source = kKeyFromLocal;
    const uint8_t key = ConsoleReadKeyFrom(source);
    if (KeyIsMove(key, source, kMoveDown) && v.highlight < kPageSize && v.highlight < v.next - v.top) {
      DrawHighlight(v, 10);
      ++v.highlight;
      DrawHighlight(v, 14);
    } else if (KeyIsMove(key, source, kMoveUp) && v.highlight > 1) {
      DrawHighlight(v, 10);
      --v.highlight;
      DrawHighlight(v, 14);
    } else if (KeyIsMove(key, source, kMoveLeft)) {
      if (v.top > 1) {
        v.top -= kPageSize;
        --v.page;
      } else {
        v.top = (v.pages - 1) * kPageSize + 1;
        v.page = v.pages;
      }
      TurnPage(v);
    } else if (KeyIsMove(key, source, kMoveRight)) {
      if (v.next <= v.count) {
        v.top += kPageSize;
        ++v.page;
      } else {
        v.top = 1;
        v.page = 1;
      }
      TurnPage(v);
    } else if (key == kKeyEnter) {
      const uint32_t number = UserFile().matchList[v.top + v.highlight - 1].RecordNumber;
      LoadUser(number, EditorMutable().record);
      OpenEditor(" ", false, number);
      return;
    } else if (key == kKeyEscape || key == 'Q' || key == 'q') {
      return;
    }
  }
}

}  // namespace tamlex::editor
