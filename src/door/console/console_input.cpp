// Console input: the caller's line and the local keyboard merged into one stream
// of single-byte key codes, the local extended keys turned into control codes,
// and a line reader with echo, backspace and semicolon command stacking.
#include <string>

#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "serial/port.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::serial;
using namespace tamlex::dropfile;

namespace tamlex::console {

namespace {

constexpr size_t kMaxLine = 255;
constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlN = 14;
constexpr uint8_t kTab = 9;

// The local extended keys that mean something here; every other one (F10
// included) is ignored.
struct LocalKey {
  uint8_t scan;
  uint8_t code;
};
constexpr LocalKey kLocalKeyMap[] = {
    {kScanF1, kKeyF1},       {kScanF5, kKeyF5},     {kScanUp, kKeyUp},
    {kScanDown, kKeyDown},   {kScanLeft, kKeyLeft}, {kScanRight, kKeyRight},
};

// The idle wait the key loop gives back when no multitasker routine is installed.
void DefaultTimeSlice() { IdleWait(10); }

TimeSliceFn gTimeSlice = DefaultTimeSlice;

// Reads one local key, translating an extended key; 0 when it is ignored.
uint8_t ReadLocalKey() {
  uint8_t key = KeyboardReadKey();
  if (key != 0) return key;
  return LocalKeyMap(KeyboardReadKey());
}

// Polls both sides until a key arrives; every hundredth empty pass gives the
// time slice back, which sleeps until input so that waiting costs no CPU.
uint8_t WaitForKey(uint8_t& source) {
  uint16_t polls = 0;
  for (;;) {
    if (ProgramHangupRequested()) CarrierLost();
    uint8_t key = 0;
    if (!Session().localMode) {
      if (!PortCarrier()) CarrierLost();
      if (PortCharWaiting()) {
        key = PortReceiveChar();
        if (key != 0) source = kKeyFromRemote;
      }
    }
    if (KeyboardKeyPressed()) {
      // A local key wins over the line's character of the same pass; an ignored
      // extended key does not cost the caller's character.
      uint8_t local = ReadLocalKey();
      if (local != 0) {
        key = local;
        source = kKeyFromLocal;
      }
    }
    if (key != 0) return key;
    if (polls % 100 == 99) ConsoleTimeSlice();
    ++polls;
  }
}

}  // namespace

// Console state and input routine back to the program-start values.
void ConsoleReset() {
  ConsoleMutable() = ConsoleState{};
  gTimeSlice = DefaultTimeSlice;
}

// Installs the routine the key wait calls to give processor time back.
void ConsoleSetTimeSlice(TimeSliceFn fn) { gTimeSlice = fn ? fn : DefaultTimeSlice; }

// Gives processor time back through the installed routine.
void ConsoleTimeSlice() { gTimeSlice(); }

// The code a local extended key delivers, 0 when the key is ignored.
uint8_t LocalKeyMap(uint8_t scan) {
  for (const LocalKey& k : kLocalKeyMap) {
    if (k.scan == scan) return k.code;
  }
  return 0;
}

// True when a key can be read without waiting; does not test the carrier.
bool ConsoleKeyWaiting() {
  if (!Session().localMode && PortCharWaiting()) return true;
  return KeyboardKeyPressed();
}

// Waits for a key from either side and tells where it came from; Ctrl-A and
// Ctrl-N are swallowed.
uint8_t ConsoleReadKeyFrom(uint8_t& source) {
  source = kKeyFromLocal;
  for (;;) {
    uint8_t key = WaitForKey(source);
    if (key != kCtrlA && key != kCtrlN) return key;
  }
}

// Waits for a key from either side.
uint8_t ConsoleReadKey() {
  uint8_t source = kKeyFromLocal;
  return ConsoleReadKeyFrom(source);
}

// Reads a key, turning control and high codes other than backspace, tab and
// carriage return into ".".
uint8_t ConsoleReadPrintable() {
  uint8_t key = ConsoleReadKey();
  if (key == kKeyBackspace || key == kTab || key == kKeyEnter) return key;
  if (key >= 32 && key <= 126) return key;
  return '.';
}

// Takes the text before the first ";" of the stacked input and keeps the rest.
std::string TakeStackedCommand() {
  std::string& stacked = ConsoleMutable().stackedInput;
  size_t semi = stacked.find(';');
  std::string command;
  if (semi == std::string::npos) {
    command.swap(stacked);
  } else {
    command = stacked.substr(0, semi);
    stacked.erase(0, semi + 1);
  }
  return command;
}

// Reads a line with echo, or serves the next stacked command without waiting.
std::string ConsoleReadLine() {
  std::string result = TakeStackedCommand();
  if (!result.empty()) {
    ConsoleWrite(result);
  } else {
    std::string line;
    for (;;) {
      uint8_t key = ConsoleReadPrintable();
      if (key == kKeyEnter) break;
      if (key == kKeyBackspace) {
        if (!line.empty()) {
          line.pop_back();
          ConsoleWrite("\b \b");
        }
        continue;
      }
      if (line.size() < kMaxLine) line.push_back(static_cast<char>(key));
      ConsoleWrite(std::string(1, static_cast<char>(key)));
    }
    if (line.find(';') != std::string::npos) {
      ConsoleMutable().stackedInput = line;
      result = TakeStackedCommand();
    } else {
      result = line;
    }
  }
  ConsoleWriteLine("");
  return result;
}

}  // namespace tamlex::console
