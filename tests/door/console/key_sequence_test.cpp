// The caller's key sequences as the console delivers them: every form the
// common terminals send for a key gives what the sysop's own key gives (the
// local code with the caller as the source, or nothing where the local key is
// ignored), whole or split at any byte within the window; a sequence the door
// does not know gives nothing at all, and a byte that cannot go on with a
// sequence stands on its own.
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "door/console/console_testing.h"
#include "door/console/key_sequence.h"

using namespace tamlex::platform::dos;

namespace {

constexpr uint8_t kScanF2 = 60, kScanF3 = 61, kScanF4 = 62, kScanF6 = 64, kScanF7 = 65, kScanF8 = 66,
                  kScanF9 = 67, kScanF11 = 133, kScanF12 = 134;

// One key of a terminal and the sequences that stand for it.
struct KeyForms {
  const char* key;
  uint8_t scan;
  std::vector<std::string> forms;
};
const KeyForms kKeys[] = {
    {"Up", kScanUp, {"\x1b[A", "\x1bOA", "\x1b[1;5A", "\x1b[1;2A", "\x1b[a", "\x1bOa"}},
    {"Down", kScanDown, {"\x1b[B", "\x1bOB", "\x1b[1;3B", "\x1b[b"}},
    {"Right", kScanRight, {"\x1b[C", "\x1bOC", "\x1b[1;5C", "\x1b[c"}},
    {"Left", kScanLeft, {"\x1b[D", "\x1bOD", "\x1b[1;6D", "\x1bOd"}},
    {"Home", kScanHome, {"\x1b[1~", "\x1b[7~", "\x1b[H", "\x1bOH", "\x1b[1;5H", "\x1b[7^"}},
    {"End", kScanEnd, {"\x1b[4~", "\x1b[8~", "\x1b[F", "\x1bOF", "\x1b[K", "\x1b[1;2F", "\x1b[8$"}},
    {"Insert", kScanIns, {"\x1b[2~", "\x1b[@", "\x1b[2;5~"}},
    {"Delete", kScanDel, {"\x1b[3~", "\x1b[3;5~", "\x1b[3$", "\x1b[3^", "\x1b[3@"}},
    {"Page Up", kScanPgUp, {"\x1b[5~", "\x1b[V", "\x1b[5;5~"}},
    {"Page Down", kScanPgDn, {"\x1b[6~", "\x1b[U"}},
    {"F1", kScanF1, {"\x1bOP", "\x1b[[A", "\x1b[11~", "\x1b[1;5P", "\x1bO5P", "\x1b[11;2~"}},
    {"F2", kScanF2, {"\x1bOQ", "\x1b[[B", "\x1b[12~", "\x1b[1;2Q"}},
    {"F3", kScanF3, {"\x1bOR", "\x1b[[C", "\x1b[13~"}},
    {"F4", kScanF4, {"\x1bOS", "\x1b[[D", "\x1b[14~"}},
    {"F5", kScanF5, {"\x1b[15~", "\x1b[[E", "\x1bOt", "\x1b[15;5~"}},
    {"F6", kScanF6, {"\x1b[17~"}},
    {"F7", kScanF7, {"\x1b[18~"}},
    {"F8", kScanF8, {"\x1b[19~"}},
    {"F9", kScanF9, {"\x1b[20~"}},
    {"F10", kScanF10, {"\x1b[21~"}},
    {"F11", kScanF11, {"\x1b[23~"}},
    {"F12", kScanF12, {"\x1b[24~", "\x1b[24;2~"}},
};

// The ways the bytes of a form may come: all at once, in two reads split at
// each byte, one byte per read, the gaps always within the window.
std::vector<std::vector<std::string>> Arrivals(const std::string& bytes) {
  std::vector<std::vector<std::string>> ways = {{bytes}};
  for (size_t split = 1; split < bytes.size(); ++split) ways.push_back({bytes.substr(0, split), bytes.substr(split)});
  std::vector<std::string> single;
  for (char c : bytes) single.push_back(std::string(1, c));
  ways.push_back(single);
  return ways;
}

class KeySequenceTest : public ConsoleTest {
 protected:
  struct Delivered {
    uint8_t code;
    uint8_t source;
    bool sequence;
    bool operator==(const Delivered&) const = default;
  };

  // The caller's reads, each kEscapeWindowMs - 1 after the one before, and a
  // "z" at the end; every key up to the "z".
  std::vector<Delivered> CallerTypes(const std::vector<std::string>& reads) {
    SetUp();
    IdleSetHook(IdleUntilCallerTypes);
    uint64_t at = ClockMs();
    for (const std::string& r : reads) {
      LineQueueAt(r, at);
      at += kEscapeWindowMs - 1;
    }
    LineQueueAt("z", at);
    return ReadUpToZ();
  }

  // The sysop's key and a "z" on the local keyboard.
  std::vector<Delivered> SysopTypes(uint8_t scan) {
    SetUp();
    KeyboardScript(KeyExtended(scan) + "z");
    return ReadUpToZ();
  }

  static std::vector<Delivered> ReadUpToZ() {
    std::vector<Delivered> keys;
    do {
      uint8_t source = 9;
      const uint8_t code = ConsoleReadKeyFrom(source);
      keys.push_back({code, source, Console().lastKeyWasSequence});
    } while (keys.back().code != 'z' && keys.size() < 8);
    keys.pop_back();
    return keys;
  }
};

TEST_F(KeySequenceTest, EveryFormOfAKeyGivesWhatTheSysopsKeyGives) {
  for (const KeyForms& k : kKeys) {
    std::vector<Delivered> want = SysopTypes(k.scan);
    for (Delivered& d : want) {
      d.source = kKeyFromRemote;
      d.sequence = true;
    }
    for (const std::string& form : k.forms) {
      // The sequence step names the key itself, also where the door ignores it.
      KeySequence seq;
      KeySequenceStep step;
      for (char c : form) step = KeySequenceFeed(seq, static_cast<uint8_t>(c));
      EXPECT_TRUE(step.ended && step.scan == k.scan && !KeySequenceHolding(seq)) << k.key << " " << form.substr(1);
      for (const auto& reads : Arrivals(form)) {
        std::string shown;
        for (const std::string& r : reads) shown += (shown.empty() ? "" : " | ") + r.substr(r[0] == '\x1b' ? 1 : 0);
        SCOPED_TRACE(std::string(k.key) + " as " + shown);
        EXPECT_EQ(CallerTypes(reads), want);
      }
    }
  }
}

// Sequences no key of the door's sends are swallowed whole; what breaks a
// sequence, or follows a lone ESC, is taken as typed.
TEST_F(KeySequenceTest, UnknownAndBrokenSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> keys;  // the caller's keys, each a typed byte unless marked below
    bool lastIsSequence;
  } const cases[] = {
      {"bracketed paste marks around text", "\x1b[200~ab\x1b[201~", {'a', 'b'}, false},
      {"Shift-Tab", "\x1b[Z", {}, false},
      {"a device attributes answer", "\x1b[?1;2c", {}, false},
      {"a cursor position report", "\x1b[24;80R", {}, false},
      {"an SGR mouse report", "\x1b[<0;12;5M", {}, false},
      {"an unknown number", "\x1b[99~", {}, false},
      {"an unknown ESC O key", "\x1bOX", {}, false},
      {"an unknown Linux console key", "\x1b[[Z", {}, false},
      {"an intermediate byte before the final", "\x1b[1 q", {}, false},
      {"a parameter flood", "\x1b[" + std::string(300, '1') + ";5~", {}, false},
      {"the keypad's Enter in application mode", "\x1bOM", {kKeyEnter}, false},
      {"Enter breaks ESC [", "\x1b[\r", {kKeyEnter}, false},
      {"DEL breaks ESC [ 1 and rubs out", "\x1b[1\x7f", {kKeyBackspace}, false},
      {"ESC breaks a sequence and starts one", "\x1b[1\x1b[A", {kKeyUp}, true},
      {"a CP437 letter breaks ESC O", "\x1bO\x81", {0x81}, false},
      {"two ESCs before an arrow", "\x1b\x1b[A", {kKeyEscape, kKeyUp}, true},
      {"ESC and a letter: Escape, then the letter", "\x1bx", {kKeyEscape, 'x'}, false},
      {"ESC and a digit", "\x1b" "5", {kKeyEscape, '5'}, false},
  };
  for (const Case& c : cases) {
    for (const auto& reads : Arrivals(c.bytes)) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(reads.size()) + " reads");
      std::vector<Delivered> want;
      for (uint8_t key : c.keys) want.push_back({key, kKeyFromRemote, false});
      if (c.lastIsSequence) want.back().sequence = true;
      EXPECT_EQ(CallerTypes(reads), want);
    }
  }
}

// While the bytes of a sequence are still arriving, or make a key the door
// ignores, no key counts as waiting, so a display does not stop to read one.
TEST_F(KeySequenceTest, KeyWaitingCountsOnlyWholeKeys) {
  LineQueue("\x1b[1");
  EXPECT_FALSE(ConsoleKeyWaiting());
  LineQueue("~");
  EXPECT_FALSE(ConsoleKeyWaiting());
  LineQueue("\x1bO");
  EXPECT_FALSE(ConsoleKeyWaiting());
  LineQueue("P");
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), kKeyF1);
  LineQueue("\x1b");
  EXPECT_FALSE(ConsoleKeyWaiting());
  DelayMs(kEscapeWindowMs);
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), kKeyEscape);
}

}  // namespace
