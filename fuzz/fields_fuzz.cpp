// Random key streams through each field editor on a scripted keyboard. The first
// byte picks the editor and its limits, the rest are the keys. Invariants: the
// text never outgrows the field, a number field holds only digits, a date that
// was accepted is empty or valid for its month, and every editor stops when the
// keys run out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "fields/fields.h"
#include "platform/local/keyboard.h"
#include "support/test_support.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::fields;

namespace {

// Stops the process with a message when an invariant breaks.
void Check(bool ok) {
  if (!ok) std::abort();
}

// True when s holds only digits.
bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An accepted date is the empty date or dd-mm-yy with a day its month allows.
void CheckDate(const std::string& t) {
  Check(t.size() == 8);
  if (t == "  -  -  ") return;
  Check(t[2] == '-' && t[5] == '-');
  const int day = (t[0] - '0') * 10 + (t[1] - '0');
  const int month = (t[3] - '0') * 10 + (t[4] - '0');
  Check(month >= 1 && month <= 12 && day >= 1 && day <= kDaysInMonth[month]);
}

}  // namespace

// Runs one editor over the keys of one input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ResetAll();
  SessionState().localMode = true;
  const uint8_t pick = data[0];
  KeyboardScript(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const uint8_t maxLength = static_cast<uint8_t>(pick >> 3);
  try {
    switch (pick % 7) {
      case 0: {
        const EditResult r = EditText(maxLength, maxLength / 2, 15, 11, "", 5, 5, 176, false);
        Check(r.text.size() <= maxLength);
        break;
      }
      case 1: {
        const uint16_t maximum = static_cast<uint16_t>(pick * 257);
        const EditResult r = EditWord("", 5, 5, 15, 11, 176, false, maximum);
        Check(r.text.size() <= 6 && !r.text.empty() && AllDigits(r.text));
        Check(std::stoul(r.text) <= maximum);
        break;
      }
      case 2: {
        const EditResult r = EditLong("", 5, 5, 15, 11, 176, false);
        Check(r.text.size() <= 7 && !r.text.empty() && AllDigits(r.text));
        break;
      }
      case 3: {
        const EditResult r = EditByte("", 5, 5, 15, 11, 176, false);
        Check(r.text.size() <= 3 && !r.text.empty() && AllDigits(r.text) && std::stoul(r.text) <= 255);
        break;
      }
      case 4: {
        const EditResult r = EditPhone("", 5, 5, 15, 11, 176, false);
        Check(r.text.size() >= 6 && r.text.size() <= 15 && AllDigits(r.text));
        break;
      }
      case 5: {
        CheckDate(EditDate("", 5, 5, 15, 11, 176, false).text);
        break;
      }
      default: {
        const EditResult r = EditChoice(5, 5, "ZXY@", 179, 176, 'Z', false);
        Check(r.text.size() == 1 && std::string("ZXY@").find(r.text[0]) != std::string::npos);
        break;
      }
    }
  } catch (const KeysExhausted&) {
    // The keys ran out while the editor waited: that is how an unfinished edit ends here.
  }
  return 0;
}
