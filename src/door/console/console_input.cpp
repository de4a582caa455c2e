// Console input: the caller's line and the local keyboard merged into one stream
// of single-byte key codes, the local extended keys turned into control codes,
// the caller's key sequences and DEL turned into the same codes the local
// keys give, and a line reader with echo, backspace and semicolon command
// stacking.
#include <iterator>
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
constexpr uint8_t kDelete = 127;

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

// The time slice the key loop gives back when no multitasker routine is installed.
void DefaultTimeSlice() { IdleTimeSlice(); }

// Reads one local key, translating an extended key; 0 when it is ignored.
uint8_t ReadLocalKey() {
  uint8_t key = KeyboardReadKey();
  if (key != 0) return key;
  return LocalKeyMap(KeyboardReadKey());
}

// The local key the key-waiting test took in, else the next one read.
uint8_t TakeLocalKey() {
  uint8_t& held = ConsoleMutable().localKeyHeld;
  const uint8_t key = held != 0 ? held : ReadLocalKey();
  held = 0;
  return key;
}

// Queues a key for delivery.
void QueueCallerKey(uint8_t code, bool sequence) {
  CallerKeyDecoder& d = ConsoleMutable().callerKeys;
  if (d.pendingCount < std::size(d.pending)) d.pending[d.pendingCount++] = CallerKey{code, sequence};
}

// The character step: a byte the sequence step hands on as typed becomes a
// key. DEL, which most terminals send for Backspace, counts as Backspace.
void TakeCallerCharacter(uint8_t b) {
  QueueCallerKey(b == kDelete ? static_cast<uint8_t>(kKeyBackspace) : b, false);
}

// Queues what the sequence step gave: the typed bytes, then a whole
// sequence's key as the local keyboard's code for the same key, which is
// nothing where the local key is ignored.
void TakeSequenceStep(const KeySequenceStep& step) {
  for (uint8_t i = 0; i < step.typedCount; ++i) TakeCallerCharacter(step.typed[i]);
  if (step.ended && step.scan != 0) {
    const uint8_t code = LocalKeyMap(step.scan);
    if (code != 0) QueueCallerKey(code, true);
  }
}

// Takes one byte from the caller's line through the sequence step.
void FeedCallerByte(uint8_t b) {
  CallerKeyDecoder& d = ConsoleMutable().callerKeys;
  TakeSequenceStep(KeySequenceFeed(d.sequence, b));
  if (KeySequenceHolding(d.sequence)) d.heldAtMs = ClockMs();
}

// True when a held sequence's next byte has not come within the window.
bool HeldSequenceExpired() {
  const CallerKeyDecoder& d = Console().callerKeys;
  return KeySequenceHolding(d.sequence) && ClockMs() - d.heldAtMs >= kEscapeWindowMs;
}

// Reads the caller's bytes while nothing waits for delivery; a sequence whose
// next byte has not come within the window is given up (a lone ESC is then
// Escape). True when a byte was read.
bool PumpCallerBytes() {
  CallerKeyDecoder& d = ConsoleMutable().callerKeys;
  bool readByte = false;
  while (d.pendingCount == 0 && PortCharWaiting()) {
    const uint8_t b = PortReceiveChar();
    if (b == 0) break;
    readByte = true;
    FeedCallerByte(b);
  }
  if (d.pendingCount == 0 && HeldSequenceExpired()) TakeSequenceStep(KeySequenceExpire(d.sequence));
  return readByte;
}

// The next decoded key from the caller, 0 when none is ready yet.
CallerKey NextCallerKey(bool& readByte) {
  CallerKeyDecoder& d = ConsoleMutable().callerKeys;
  if (PumpCallerBytes()) readByte = true;
  if (d.pendingCount == 0) return CallerKey{};
  const CallerKey key = d.pending[0];
  for (uint8_t i = 1; i < d.pendingCount; ++i) d.pending[i - 1] = d.pending[i];
  --d.pendingCount;
  return key;
}

// Puts a caller's key back at the head of the queue.
void PutBackCallerKey(const CallerKey& key) {
  CallerKeyDecoder& d = ConsoleMutable().callerKeys;
  if (d.pendingCount >= std::size(d.pending)) return;
  for (uint8_t i = d.pendingCount; i > 0; --i) d.pending[i] = d.pending[i - 1];
  d.pending[0] = key;
  ++d.pendingCount;
}

// What ends the wait for the rest of a caller's sequence: the next byte, a
// local key, a lost line or a hang-up.
bool SequenceWaitOver(void*) {
  return ProgramHangupRequested() || PortCharWaiting() || KeyboardKeyPressed() || !PortCarrier();
}

// Polls both sides until a key arrives; every hundredth empty pass gives the
// time slice back, which sleeps until input (or until the caller's time has
// something to do) so that waiting costs no CPU.
// While a caller's sequence is still arriving, an empty pass sleeps instead in
// one wait that ends with the next byte or with the sequence's window.
uint8_t WaitForKey(uint8_t& source) {
  WatchWaitBegins();  // the caller's inactivity counts from here
  IdleFlush();  // the answer to the last key leaves as the wait for the next begins
  uint16_t polls = 0;
  for (;;) {
    if (ProgramHangupRequested()) CarrierLost();
    uint8_t key = 0;
    bool sequence = false;
    bool readByte = false;
    if (!Session().localMode) {
      if (!PortCarrier()) CarrierLost();
      const CallerKey remote = NextCallerKey(readByte);
      if (remote.code != 0) {
        key = remote.code;
        sequence = remote.sequence;
        source = kKeyFromRemote;
      }
    }
    if (ConsoleMutable().localKeyHeld != 0 || KeyboardKeyPressed()) {
      // A local key wins over the line's key of the same pass; an ignored
      // extended key does not cost the caller's key. A key decoded from bytes
      // of an earlier pass is not this pass's: it waits for the next one.
      const uint8_t local = TakeLocalKey();
      if (local != 0) {
        if (key != 0 && !readByte) PutBackCallerKey(CallerKey{key, sequence});
        key = local;
        sequence = false;
        source = kKeyFromLocal;
      }
    }
    // A hang-up taken with the keys (the sysop's hot key) ends the wait before
    // a key typed after it can act.
    if (ProgramHangupRequested()) CarrierLost();
    if (key != 0) {
      WatchKeyTaken();
      ConsoleMutable().lastKeyWasSequence = sequence;
      return key;
    }
    WatchLookAtClock();  // a warning, or the end of the caller's time
    const CallerKeyDecoder& d = ConsoleMutable().callerKeys;
    if (!Session().localMode && KeySequenceHolding(d.sequence)) {
      // The next pass decodes what came or, once the window is over, gives
      // the held sequence up.
      const uint64_t windowEnd = d.heldAtMs + kEscapeWindowMs;
      const uint64_t now = ClockMs();
      if (windowEnd > now) IdleWaitUntil(SequenceWaitOver, nullptr, static_cast<int>(windowEnd - now));
      continue;
    }
    if (polls % 100 == 99) {
      // A key may take as long as it takes, unless the caller's time has
      // something to do before.
      const IdleSliceScope slices(WatchNextLookMs());
      ConsoleTimeSlice();
    }
    ++polls;
  }
}

}  // namespace

// Installs the routine the key wait calls to give processor time back.
void ConsoleSetTimeSlice(TimeSliceFn fn) { ConsoleMutable().timeSlice = fn; }

// Gives processor time back through the installed routine.
void ConsoleTimeSlice() {
  const TimeSliceFn fn = Console().timeSlice;
  fn != nullptr ? fn() : DefaultTimeSlice();
}

// The code a local extended key delivers, 0 when the key is ignored.
uint8_t LocalKeyMap(uint8_t scan) {
  for (const LocalKey& k : kLocalKeyMap) {
    if (k.scan == scan) return k.code;
  }
  return 0;
}

// True when a key can be read without waiting; does not test the carrier.
// The caller's bytes that have come are decoded first, so that the bytes of a
// sequence still arriving, or of one that gives no key, do not count; a local
// extended key the door ignores is taken out for the same reason (a display
// asking would otherwise stop to wait for the key after it).
bool ConsoleKeyWaiting() {
  if (!Session().localMode) {
    PumpCallerBytes();
    if (Console().callerKeys.pendingCount > 0) return true;
  }
  uint8_t& held = ConsoleMutable().localKeyHeld;
  if (held != 0) return true;
  while (KeyboardKeyPressed()) {
    held = ReadLocalKey();
    if (held != 0) return true;
  }
  return false;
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

// Reads a key, turning control and high codes other than backspace and
// carriage return into ".". A tab is one of them: echoed, it would move the
// caller's cursor to a tab stop while the local screen draws a glyph.
uint8_t ConsoleReadPrintable() {
  uint8_t key = ConsoleReadKey();
  if (key == kKeyBackspace || key == kKeyEnter) return key;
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
