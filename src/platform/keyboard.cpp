// The local keyboard: a test script, or the sysop's terminal decoded by ncursesw
// into the DOS shape (a byte per ordinary key, zero and the scan code for an
// extended key).
#include "platform/keyboard.h"

#include <curses.h>

#include <cstdio>

#include "platform/idle.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace {

struct KeyboardState {
  bool scripted = false;
  std::string script;
  size_t pos = 0;
  std::string pending;  // decoded terminal keys not yet read
  KeyboardExhaustedHook exhausted = nullptr;
};

KeyboardState gKeyboard;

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

// What a script that ran out does when no test hook takes over.
[[noreturn]] void DefaultExhausted() {
  std::fputs("tamlex: keyboard script exhausted while waiting for a key\n", stderr);
  ProgramHalt(98);
}

// Runs the exhausted hook; a hook that returns without queueing keys would
// leave the wait spinning, so the default ending follows then.
void RunExhausted() {
  if (gKeyboard.exhausted != nullptr) {
    gKeyboard.exhausted();
    if (gKeyboard.scripted && gKeyboard.pos < gKeyboard.script.size()) return;
  }
  DefaultExhausted();
}

// Appends the DOS bytes of one terminal key to the pending queue.
void QueueTerminalKey(int result, wint_t wc) {
  if (result == KEY_CODE_YES) {
    int key = static_cast<int>(wc);
    if (key == KEY_RESIZE) {
      ScreenRendererRepaint();
      return;
    }
    if (key == KEY_BACKSPACE) {
      gKeyboard.pending.push_back('\b');
      return;
    }
    if (key == KEY_ENTER) {
      gKeyboard.pending.push_back('\r');
      return;
    }
    for (const ExtendedKey& e : kExtendedKeys) {
      if (e.cursesKey == key) {
        gKeyboard.pending += KeyExtended(e.scan);
        return;
      }
    }
    return;  // a key the PC keyboard has no code for
  }
  if (wc == 0x7F) {
    gKeyboard.pending.push_back('\b');  // most terminals send DEL for Backspace
    return;
  }
  uint8_t b = UnicodeToCp437(static_cast<char32_t>(wc));
  if (b == '?' && wc != L'?') return;  // no CP437 form: dropped, not guessed
  gKeyboard.pending.push_back(static_cast<char>(b));
}

// Takes every key the terminal has ready into the pending queue.
void PollTerminal() {
  if (!ScreenRendererActive()) return;
  wint_t wc = 0;
  int r;
  while ((r = wget_wch(stdscr, &wc)) != ERR) QueueTerminalKey(r, wc);
}

// Takes the next byte from the pending queue (which must not be empty).
uint8_t PopPending() {
  uint8_t b = static_cast<uint8_t>(gKeyboard.pending.front());
  gKeyboard.pending.erase(0, 1);
  return b;
}

}  // namespace

// True when a byte can be read at once; the screen is brought up to date first
// because the program is about to look for the sysop's answer.
bool KeyboardKeyPressed() {
  ScreenFlush();
  if (gKeyboard.scripted) return gKeyboard.pos < gKeyboard.script.size();
  if (gKeyboard.pending.empty()) PollTerminal();
  return !gKeyboard.pending.empty();
}

// Waits for the next byte, sleeping in the idle wait between polls.
uint8_t KeyboardReadKey() {
  for (;;) {
    if (gKeyboard.scripted) {
      if (gKeyboard.pos < gKeyboard.script.size()) {
        return static_cast<uint8_t>(gKeyboard.script[gKeyboard.pos++]);
      }
      RunExhausted();
      continue;
    }
    if (KeyboardKeyPressed()) return PopPending();
    if (!ScreenRendererActive()) {
      // No script and no terminal: no key can ever come. A test would hang
      // here, so it ends as an exhausted script does; a real run sleeps.
      if (ClockTestTime()) {
        RunExhausted();
        continue;
      }
      DelayMs(1000);
      continue;
    }
    IdleWait(1000);
  }
}

// Replaces the script with bytes.
void KeyboardScript(const std::string& bytes) {
  gKeyboard.scripted = true;
  gKeyboard.script = bytes;
  gKeyboard.pos = 0;
}

// Adds bytes after what is still to be served.
void KeyboardScriptAppend(const std::string& bytes) {
  if (!gKeyboard.scripted) KeyboardScript("");
  gKeyboard.script.erase(0, gKeyboard.pos);
  gKeyboard.pos = 0;
  gKeyboard.script += bytes;
}

// True while a script replaces the real keyboard.
bool KeyboardScripted() { return gKeyboard.scripted; }

// Bytes of the script not yet served.
size_t KeyboardScriptLeft() {
  return gKeyboard.scripted ? gKeyboard.script.size() - gKeyboard.pos : 0;
}

// Installs what runs when a script runs out (nullptr: the default halt).
void KeyboardSetExhaustedHook(KeyboardExhaustedHook hook) { gKeyboard.exhausted = hook; }

// In a scripted run with nothing left, the program is waiting for keys that
// will never come: the exhausted hook decides.
void KeyboardCheckExhausted() {
  if (gKeyboard.scripted && gKeyboard.pos >= gKeyboard.script.size()) RunExhausted();
}

// Back to the real keyboard with nothing queued and the default hook.
void KeyboardReset() { gKeyboard = KeyboardState{}; }

// The script bytes of an extended key.
std::string KeyExtended(uint8_t scan) {
  std::string s(1, '\0');
  s.push_back(static_cast<char>(scan));
  return s;
}
