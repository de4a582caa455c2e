// The door console: every screen operation serves the caller's terminal (as ANSI
// sequences through the port) and the local screen at once; keys come from
// either side, merged into one stream of single-byte codes.
#pragma once
#include <cstdint>
#include <string>

#include "door/console/key_sequence.h"

namespace tamlex::console {

// One key from the caller as the decoder hands it on: a typed byte, or the
// local code of a key whose sequence was decoded.
struct CallerKey {
  uint8_t code = 0;
  bool sequence = false;
};
// What the decoder holds of a sequence still arriving, when its last byte
// came, and the keys decoded but not yet delivered, oldest first.
struct CallerKeyDecoder {
  KeySequence sequence;
  uint64_t heldAtMs = 0;
  CallerKey pending[4];
  uint8_t pendingCount = 0;
};

// Colour tracker and console state.
using TimeSliceFn = void (*)();

struct ConsoleState {
  uint8_t currentForeground = 7;
  uint8_t currentBackground = 0;
  uint8_t startForeground = 7;
  uint8_t startBackground = 1;
  bool ansiOnLocal = false;
  std::string stackedInput;
  bool portInUse = false;  // the door opened the port; the shutdown drains it only then
  CallerKeyDecoder callerKeys;
  // The last key delivered was decoded from a caller's key sequence (it has the
  // local keyboard's code for the same key), not a typed byte.
  bool lastKeyWasSequence = false;
  bool stopFlag = false;            // the run is to end (display, missing files, lost caller)
  TimeSliceFn timeSlice = nullptr;  // the multitasker's routine; none: the idle wait's slice
  uint16_t startVideoMode = 3;      // the video mode the shutdown goes back to
  uint8_t videoAdapter = 1;         // as last detected, for the cursor shape
  // A local key the key-waiting test read in; the next key wait delivers it.
  uint8_t localKeyHeld = 0;
};
const ConsoleState& Console();  // read-only
// A door session begins: no ANSI on the local screen, no port in use, nothing
// stacked, the start colours light grey on blue.
void ConsoleBeginSession();
// The door opened the caller's line (the shutdown drains it only then).
void ConsoleSetPortInUse(bool inUse);
// Colours back to light grey on black; an ANSI caller then gets the start colours.
void ConsoleSendStartColours();
void ConsoleReset();

// Output (both sides unless the name says otherwise).
void ConsoleWriteChar(uint8_t ch);
void ConsoleWrite(const std::string& s);
void ConsoleWriteLine(const std::string& s);
void ConsoleWriteAt(int column, int row, const std::string& s);
void ConsoleWriteAtRemote(int column, int row, const std::string& s);
void ConsoleWriteAtLocal(int column, int row, const std::string& s);
void ConsoleGotoXY(int column, int row);
void ConsoleClearScreen();
void ConsoleSetForeground(int colour);
void ConsoleSetBackground(int colour);
void ConsoleSetColours(int foreground, int background);
void RemoteSend(const std::string& s);
// Texts read from files (a record's name, a postcode town) are shown, never
// obeyed: the local screen draws every byte as its glyph (CR, LF, BS and BEL
// too), the caller is sent kFileTextSubstitute for each control byte and DEL;
// CP437 80h-FFh is kept on both sides. One byte is one cell on both.
constexpr uint8_t kFileTextSubstitute = '?';
std::string CallerVisibleText(const std::string& s);
void ConsoleWriteFileText(const std::string& s);
void ConsoleWriteFileTextAt(int column, int row, const std::string& s);
void ConsoleWriteFileTextAtRemote(int column, int row, const std::string& s);
void ConsoleWriteFileTextAtLocal(int column, int row, const std::string& s);
// The title line of the screen-off notice.
extern const char* const kScreenOffTitle;

// Input.
enum : uint8_t { kKeyFromLocal = 0, kKeyFromRemote = 1 };
// Local codes of the extended keys.
enum : uint8_t { kKeyLeft = 2, kKeyDown = 3, kKeyRight = 4, kKeyUp = 5, kKeyF5 = 6,
                 kKeyBackspace = 8, kKeyF1 = 10, kKeyEnter = 13, kKeyEscape = 27 };
// How long a caller's ESC waits for the "[" or "O" of a key sequence before it
// counts as Escape, and each byte of a sequence for the next before the
// sequence counts as cut short.
constexpr unsigned kEscapeWindowMs = 50;
bool ConsoleKeyWaiting();
uint8_t ConsoleReadKey();
uint8_t ConsoleReadKeyFrom(uint8_t& source);
uint8_t ConsoleReadPrintable();
std::string ConsoleReadLine();
std::string TakeStackedCommand();
// Translates a local extended key's scan code; 0 when the key is ignored.
uint8_t LocalKeyMap(uint8_t scan);

// The time-slice routine the key wait calls every hundredth empty pass; the door
// start-up installs the multitasker's. Default: the platform's idle wait.
void ConsoleSetTimeSlice(TimeSliceFn fn);
void ConsoleTimeSlice();

}  // namespace tamlex::console
