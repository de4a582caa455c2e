// The local keyboard in the DOS shape: ordinary keys as their byte, extended keys
// as a zero byte followed by the PC scan code (F1 59, F5 63, F10 68, Up 72,
// Down 80, Left 75, Right 77, Alt-H 35, ...). The real source decodes the sysop's
// terminal through ncursesw; tests feed a script.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::platform::local {

bool KeyboardKeyPressed();  // a byte can be read without waiting
uint8_t KeyboardReadKey();  // waits for the next byte

// Scripted keyboard for tests: bytes are served in order. A script that runs out
// while the program waits for a key calls the exhausted hook (a test fails there;
// the default halts with exit code 98) instead of hanging.
void KeyboardScript(const std::string& bytes);
void KeyboardScriptAppend(const std::string& bytes);
bool KeyboardScripted();
size_t KeyboardScriptLeft();
using KeyboardExhaustedHook = void (*)();
void KeyboardSetExhaustedHook(KeyboardExhaustedHook hook);
// Called by the idle wait: in a scripted run with nothing left to serve and no
// other source of input, the exhausted hook runs.
void KeyboardCheckExhausted();
void KeyboardReset();  // back to the real keyboard, nothing queued, no hot key

// A hot key: an extended key that is acted on as soon as the keyboard takes it
// in, whatever the program is doing (as a resident program's hot key on a PC),
// and is then taken out of the key stream. One at a time; nullptr removes it.
using KeyboardHotKeyAction = void (*)();
void KeyboardSetHotKey(uint8_t scan, KeyboardHotKeyAction action);

// Extended key helpers for scripts: "\0" + scan code.
std::string KeyExtended(uint8_t scan);
constexpr uint8_t kScanF1 = 59, kScanF5 = 63, kScanF10 = 68, kScanUp = 72, kScanDown = 80,
                  kScanLeft = 75, kScanRight = 77, kScanHome = 71, kScanEnd = 79,
                  kScanPgUp = 73, kScanPgDn = 81, kScanIns = 82, kScanDel = 83, kScanAltH = 35;

}  // namespace tamlex::platform::local
