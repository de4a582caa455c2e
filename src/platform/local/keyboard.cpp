// The local keyboard: a test script, or the keys of the sysop's terminal in the
// DOS shape (a byte per ordinary key, zero and the scan code for an extended
// key), decoded next to the renderer.
#include "platform/local/keyboard.h"

#include <poll.h>

#include <cstdio>

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "platform/local/terminal_keys.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::local {

namespace {

struct KeyboardState {
  bool scripted = false;
  std::string script;
  size_t pos = 0;
  std::string pending;  // decoded terminal keys not yet read
  KeyboardExhaustedHook exhausted = nullptr;
  uint8_t hotScan = 0;
  KeyboardHotKeyAction hotAction = nullptr;
  // The idle wait saw the terminal readable: keys are read from it only then.
  bool terminalReadable = false;
  bool terminalGone = false;  // it hung up; no longer watched
};

KeyboardState gKeyboard;
// The keyboard's registration with the idle wait, made once for the program.
int gIdleHandle = 0;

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

// Takes the next byte from the pending queue (which must not be empty).
uint8_t PopPending() {
  uint8_t b = static_cast<uint8_t>(gKeyboard.pending.front());
  gKeyboard.pending.erase(0, 1);
  return b;
}

// The terminal's descriptor while keys can come from it.
int WatchTerminal(void*, short& events) {
  if (gKeyboard.scripted || gKeyboard.terminalGone || !ScreenRendererActive()) return -1;
  events = POLLIN;
  return ScreenRendererInputFd();
}

// What the wait saw on the terminal. A signal (no bits) may be a resize, which
// the terminal reports as a key of its own. A hung-up terminal ends the
// session like a hang-up instead of waking every wait for ever.
bool TerminalReady(void*, short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    gKeyboard.terminalGone = true;
    ProgramRequestHangup();
    return true;
  }
  gKeyboard.terminalReadable = true;
  return (revents & POLLIN) != 0;
}

bool KeyboardStep(void*) { return KeyboardKeyPressed(); }

// The screen catches up whenever the program stops to wait.
void FlushScreen(void*) { ScreenFlush(); }

bool IsHotKey(const std::string& keys, size_t at) {
  return gKeyboard.hotAction != nullptr && at + 1 < keys.size() && keys[at] == '\0' &&
         static_cast<uint8_t>(keys[at + 1]) == gKeyboard.hotScan;
}

// Takes the hot key out of the decoded terminal keys, acting on each one.
void TakeHotKeys() {
  std::string& keys = gKeyboard.pending;
  for (size_t i = 0; i < keys.size();) {
    if (IsHotKey(keys, i)) {
      keys.erase(i, 2);
      gKeyboard.hotAction();
      continue;
    }
    i += keys[i] == '\0' ? 2 : 1;  // an extended key is two bytes
  }
}

// Acts on hot keys at the head of the script.
void TakeScriptHotKeys() {
  while (IsHotKey(gKeyboard.script, gKeyboard.pos)) {
    gKeyboard.pos += 2;
    gKeyboard.hotAction();
  }
}

}  // namespace

// Makes the idle wait watch this keyboard and flush the screen before it
// sleeps; a scripted run that runs out ends in the wait.
void KeyboardAttachIdle() {
  IdleSetExhaustedCheck(KeyboardCheckExhausted);
  if (gIdleHandle != 0) return;
  IdleSource source;
  source.watch = WatchTerminal;
  source.ready = TerminalReady;
  source.step = KeyboardStep;
  source.flush = FlushScreen;
  source.flushOrder = 1;
  gIdleHandle = IdleAddSource(source);
}

namespace {

// The key test where something may have come: the script's next bytes, or the
// terminal the idle wait saw readable.
[[gnu::noinline]] bool TakeInKeys() {
  if (gKeyboard.scripted) {
    TakeScriptHotKeys();
    return gKeyboard.pos < gKeyboard.script.size();
  }
  if (gKeyboard.terminalReadable && ScreenRendererActive()) {
    gKeyboard.terminalReadable = false;
    TerminalKeysPoll(gKeyboard.pending);
    TakeHotKeys();
  }
  return !gKeyboard.pending.empty();
}

}  // namespace

// True when a byte can be read at once. Asking costs nothing: the terminal is
// read only when the idle wait has seen it readable, and then even behind keys
// not yet read, so a hot key is never kept waiting. Without a script, and with
// nothing seen on the terminal since the last look, only the keys already
// taken in can be there: that answer is a few instructions, asked after every
// character a display file shows.
bool KeyboardKeyPressed() {
  if (!gKeyboard.scripted && !gKeyboard.terminalReadable) return !gKeyboard.pending.empty();
  return TakeInKeys();
}

// Waits for the next byte, sleeping in the idle wait between polls.
uint8_t KeyboardReadKey() {
  for (;;) {
    if (gKeyboard.scripted) {
      TakeScriptHotKeys();
      if (gKeyboard.pos < gKeyboard.script.size()) {
        return static_cast<uint8_t>(gKeyboard.script[gKeyboard.pos++]);
      }
      RunExhausted();
      continue;
    }
    if (KeyboardKeyPressed()) return PopPending();
    if (!ScreenRendererActive()) {
      // No script and no terminal: no key can ever come. A test would hang
      // here, so it ends as an exhausted script does; a real run sleeps until
      // the BBS hangs the door up, and then only lets time pass.
      if (ClockTestTime()) {
        RunExhausted();
        continue;
      }
      if (ProgramHangupRequested()) {
        DelayMs(1000);
      } else {
        IdleWait(kIdleForever);
      }
      continue;
    }
    IdleWait(kIdleForever);
  }
}

// Replaces the script with bytes.
void KeyboardScript(const std::string& bytes) {
  KeyboardAttachIdle();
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

// Makes scan the hot key, acted on by action as soon as it is taken in.
void KeyboardSetHotKey(uint8_t scan, KeyboardHotKeyAction action) {
  gKeyboard.hotScan = scan;
  gKeyboard.hotAction = action;
}

// Back to the real keyboard with nothing queued, the default hook and no hot key.
void KeyboardReset() {
  gKeyboard = KeyboardState{};
  KeyboardAttachIdle();
}

// The script bytes of an extended key.
std::string KeyExtended(uint8_t scan) {
  std::string s(1, '\0');
  s.push_back(static_cast<char>(scan));
  return s;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kLocal, 0, KeyboardReset};
}  // namespace

}  // namespace tamlex::platform::local
