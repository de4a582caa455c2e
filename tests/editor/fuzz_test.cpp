// Random key streams through the editor, from the keyboard and from the
// caller's line: the editor must neither crash nor hang, keep every field
// within its width, and in view-only mode never touch the user file.
#include <random>
#include <string>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

// The most characters each field's editor (or the load) can leave in it.
size_t FieldLimit(int field) {
  switch (kFieldInfo[field].kind) {
    case FieldKind::kText: return kFieldInfo[field].width;
    case FieldKind::kPassword: return 15;
    case FieldKind::kWord: return 6;
    case FieldKind::kLong: return 7;
    case FieldKind::kByte: return 3;
    case FieldKind::kPhone: return 15;
    case FieldKind::kDate: return 8;
    case FieldKind::kChoice: return 1;
    case FieldKind::kSex: return 6;
    case FieldKind::kToggles: return 49;
  }
  return 0;
}

// One random key or key sequence of the kinds that reach the editor.
std::string RandomKey(std::mt19937& rng, bool caller) {
  static const char* const kSequences[] = {"\x1b[A",   "\x1b[B",   "\x1b[C",    "\x1b[D",     "\x1b[",
                                           "\x1bO",    "\x1bOP",   "\x1b[15~",  "\x1b[1~",    "\x1b[6~",
                                           "\x1b[[A",  "\x1b[1;5C", "\x1b[200~", "\x1b[3",     "\x1bOt",
                                           "\x1b[?1;2c"};
  static const char kLetters[] = "HPKMABCDhpkmabcdXxYyNnQq-2468 \r\r\r\r\x1b\b";
  switch (rng() % 8) {
    case 0:
      if (!caller) {
        static const uint8_t kScans[] = {kScanUp, kScanDown, kScanLeft, kScanRight, kScanF1, kScanF5,
                                         kScanF10, kScanHome, kScanDel};
        return KeyExtended(kScans[rng() % std::size(kScans)]);
      }
      return kSequences[rng() % std::size(kSequences)];
    case 1:
      return std::string(1, static_cast<char>(rng() % 32));
    case 2:
      return std::string(1, static_cast<char>(128 + rng() % 128));
    case 3:
    case 4:
      return std::string(1, static_cast<char>(32 + rng() % 95));
    default:
      return std::string(1, kLetters[rng() % (sizeof(kLetters) - 1)]);
  }
}

class FuzzTest : public EditorTest {
 protected:
  // Feeds `count` random keys from the chosen side(s) into the editor.
  void RunStream(unsigned seed, int count, bool caller, bool local) {
    std::mt19937 rng(seed);
    std::string localKeys, callerKeys;
    for (int i = 0; i < count; ++i) {
      const bool toCaller = caller && (!local || rng() % 2 == 0);
      (toCaller ? callerKeys : localKeys) += RandomKey(rng, toCaller);
    }
    if (caller) UseCallerLine();
    LocalKeys(localKeys);
    CallerKeys(callerKeys);
    EditorSettingsMutable().listSecurityCeiling = 65535;
    // Every round reads at least one key, so the keys bound the rounds.
    for (int round = 0; round <= count && (KeyboardScriptLeft() > 0 || !gLine.incoming.empty());
         ++round) {
      const int halt = RunUntilHalt([&] {
        RunKeys([&] {
          if (round % 2 == 0) {
            OpenEditor("member 2", true, 0);
          } else {
            BrowseUsers(ListMode::kFull, "");
          }
        });
      });
      ASSERT_EQ(halt, -1) << "seed " << seed;
      for (int f = 1; f <= kFieldCount; ++f) {
        EXPECT_LE(EditorMutable().fields[f].text.size(), FieldLimit(f)) << "seed " << seed << " field " << f;
      }
      EXPECT_GE(EditorMutable().currentField, 1);
      EXPECT_LE(EditorMutable().currentField, kFieldCount);
    }
  }
};

TEST_F(FuzzTest, RandomKeysKeepFieldsInShape) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SetUp();
    EditorSettingsMutable().confirmEachChange = seed % 2 == 0;
    EditorSettingsMutable().keepPlainPassword = seed % 3 == 0;
    EditorSettingsMutable().showPasswordLocal = seed % 4 == 0;
    WriteUsers({SampleUser("MEMBER 1"), SampleUser("MEMBER 2"), SampleUser("MEMBER 3")});
    RunStream(seed, 1500, seed % 3 != 1, seed % 3 != 2);
  }
}

TEST_F(FuzzTest, ViewOnlyNeverWritesTheFile) {
  for (unsigned seed = 100; seed <= 115; ++seed) {
    SetUp();
    EditorSettingsMutable().viewOnly = true;
    WriteUsers({SampleUser("MEMBER 1"), SampleUser("MEMBER 2"), SampleUser("MEMBER 3")});
    const std::string before = UsersBytes();
    RunStream(seed, 1500, seed % 3 != 1, seed % 3 != 2);
    EXPECT_EQ(UsersBytes(), before) << "seed " << seed;
    EXPECT_FALSE(EditorMutable().changed) << "seed " << seed;
  }
}

}  // namespace
}  // namespace edtest
