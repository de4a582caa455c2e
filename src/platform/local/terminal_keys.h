// Inside the local screen library: the renderer's terminal as the source of the
// sysop's keys, and the keyboard's binding to the idle wait.
#pragma once
#include <cwchar>
#include <string>

namespace tamlex::platform::local {

// Appends the DOS bytes of every key the terminal has ready (the renderer must
// be active).
void TerminalKeysPoll(std::string& pending);
// Appends the DOS bytes of one key as wget_wch reported it: result is OK for a
// character wc, KEY_CODE_YES for a function key code wc. Keys the PC keyboard
// has no code for add nothing.
void TerminalKeyDecode(int result, wint_t wc, std::string& pending);
// Registers the keyboard with the idle wait (the renderer does it when it takes
// the terminal, the script and the reset do it too).
void KeyboardAttachIdle();

}  // namespace tamlex::platform::local
