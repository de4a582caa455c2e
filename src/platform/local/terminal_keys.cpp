// The sysop's terminal as a keyboard: ncursesw's keys turned into the DOS
// shape, a byte per ordinary key and zero plus the PC scan code for an extended
// key. Lives next to the renderer, which owns the terminal. Terminals send Alt
// with a letter as ESC and the letter; ncursesw hands those over as two keys in
// one go, and the pair ESC h (or H) is taken as Alt-H.
#include "platform/local/terminal_keys.h"

#include <curses.h>

#include "base/cp437.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"

using namespace tamlex::base;

namespace tamlex::platform::local {

namespace {

struct ExtendedKey {
  int cursesKey;
  uint8_t scan;
};

// Terminal keys and the PC scan codes they stand for.
constexpr ExtendedKey kExtendedKeys[] = {
    {KEY_F(1), 59},  {KEY_F(2), 60},  {KEY_F(3), 61},       {KEY_F(4), 62},
    {KEY_F(5), 63},  {KEY_F(6), 64},  {KEY_F(7), 65},       {KEY_F(8), 66},
    {KEY_F(9), 67},  {KEY_F(10), 68}, {KEY_UP, kScanUp},    {KEY_DOWN, kScanDown},
    {KEY_LEFT, kScanLeft}, {KEY_RIGHT, kScanRight}, {KEY_HOME, kScanHome},
    {KEY_END, kScanEnd},   {KEY_PPAGE, kScanPgUp},  {KEY_NPAGE, kScanPgDn},
    {KEY_IC, kScanIns},    {KEY_DC, kScanDel},
};

}  // namespace

// Appends the DOS bytes of one terminal key to pending.
void TerminalKeyDecode(int result, wint_t wc, std::string& pending) {
  if (result == KEY_CODE_YES) {
    int key = static_cast<int>(wc);
    if (key == KEY_RESIZE) {
      ScreenRendererRepaint();
      return;
    }
    if (key == KEY_BACKSPACE) {
      pending.push_back('\b');
      return;
    }
    if (key == KEY_ENTER) {
      pending.push_back('\r');
      return;
    }
    for (const ExtendedKey& e : kExtendedKeys) {
      if (e.cursesKey == key) {
        pending += KeyExtended(e.scan);
        return;
      }
    }
    return;  // a key the PC keyboard has no code for
  }
  if (wc == 0x7F) {
    pending.push_back('\b');  // most terminals send DEL for Backspace
    return;
  }
  // Ctrl-Space and Ctrl-@ arrive as NUL, which in the DOS shape would start an
  // extended key and swallow the next key as its scan code: dropped.
  if (wc == 0) return;
  uint8_t b = UnicodeToCp437(static_cast<char32_t>(wc));
  if (b == '?' && wc != L'?') return;  // no CP437 form: dropped, not guessed
  // The glyphs CP437 shows in its control positions (an arrow, a heart) would
  // arrive as Ctrl keys: a character typed or pasted never acts as one.
  if (wc >= 0x80 && b < 0x80) return;
  pending.push_back(static_cast<char>(b));
}

// Takes every key the terminal has ready into pending. An Escape is held until
// the next key shows whether it began Alt-H.
void TerminalKeysPoll(std::string& pending) {
  wint_t wc = 0;
  int r;
  bool escape = false;
  ScreenRendererKeypad();
  for (;;) {
    // ncurses draws a changed window before it reads a key. Only ncurses
    // changes stdscr (when the terminal is resized): its update is taken
    // without output, and the renderer draws the model again instead.
    if (is_wintouched(stdscr)) {
      wnoutrefresh(stdscr);
      ScreenRendererRepaint();
    }
    if ((r = wget_wch(stdscr, &wc)) == ERR) break;
    const bool plain = r == OK;
    if (escape) {
      escape = false;
      if (plain && (wc == L'h' || wc == L'H')) {
        pending += KeyExtended(kScanAltH);
        continue;
      }
      pending.push_back('\x1b');
    }
    if (plain && wc == 0x1B) {
      escape = true;
      continue;
    }
    TerminalKeyDecode(r, wc, pending);
  }
  if (escape) pending.push_back('\x1b');
}

}  // namespace tamlex::platform::local
