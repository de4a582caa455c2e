// What a save writes over a record stored in odd forms: only the bytes of the
// fields the operator edited, on one node and when two nodes save the same
// record one after the other.
#include <cstring>
#include <string>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

using Raw = std::string;  // one record's bytes

void PutCounted(Raw& r, size_t offset, size_t width, const std::string& text) {
  r[offset] = static_cast<char>(text.size());
  for (size_t i = 0; i < width; ++i) r[offset + 1 + i] = i < text.size() ? text[i] : '\0';
}
void PutLe(Raw& r, size_t offset, size_t bytes, uint32_t v) {
  for (size_t i = 0; i < bytes; ++i) r[offset + i] = static_cast<char>(v >> (8 * i));
}
void FlipBit(Raw& r, size_t offset, int bit) { r[offset] = static_cast<char>(r[offset] ^ (1 << bit)); }

// A record in none of the forms a save writes: padding left as a byte pattern,
// a Handle length byte past its width, a lower-case protocol letter, Sex 3,
// CombinedScanOnly 0, attribute and flag bits mixed.
Raw OddRecord() {
  Raw r(kUserRecordSize, '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  r[0] = 10;
  std::memcpy(&r[1], "JOHN SMITH", 10);
  r[36] = 5;
  std::memcpy(&r[37], "Leeds", 5);
  r[266] = static_cast<char>(200);
  r[403] = 4;
  std::memcpy(&r[404], "0113", 4);
  r[434] = 0x5A;
  r[435] = static_cast<char>(0xA5);
  r[436] = static_cast<char>(0x81);
  r[438] = 0x3C;
  r[957] = 'z';
  r[961] = 3;
  r[968] = 0;
  return r;
}

// The 49-character toggle text: toggles 1..17, then flag sets A to D.
constexpr size_t kToggleText = kFieldToggles;
char& ToggleChar(EditorState& e, size_t index) { return e.fields[kToggleText].text[index]; }

struct EditCase {
  const char* label;
  void (*edit)(EditorState&);  // what the operator changes
  void (*expect)(Raw&);        // the bytes that change with it
};

const EditCase kEdits[] = {
    {"Protocol stored as a lower-case letter",
     [](EditorState& e) { e.fields[kFieldProtocol].text = "X"; },
     [](Raw& r) { r[957] = 'X'; }},
    {"Handle with a length byte past its width",
     [](EditorState& e) { e.fields[kFieldHandle].text = "Jo"; },
     [](Raw& r) { PutCounted(r, 266, 35, "Jo"); }},
    {"Name with dirty padding",
     [](EditorState& e) { e.fields[kFieldName].text = "JANE DOE"; },
     [](Raw& r) { PutCounted(r, 0, 35, "JANE DOE"); }},
    {"Sex stored as 3",
     [](EditorState& e) { e.fields[kFieldSex].text = "Female"; },
     [](Raw& r) { r[961] = 2; }},
    {"Security, a 16-bit number",
     [](EditorState& e) { e.fields[kFieldSecurity].text = "250"; },
     [](Raw& r) { PutLe(r, 450, 2, 250); }},
    {"Home #, a telephone number with dirty padding",
     [](EditorState& e) { e.fields[kFieldHomePhone].text = "0113-555-0199"; },
     [](Raw& r) { PutCounted(r, 403, 15, "0113-555-0199"); }},
    {"toggle 5 among mixed attribute bits",
     [](EditorState& e) { ToggleChar(e, 4) = ToggleChar(e, 4) == 'Y' ? 'N' : 'Y'; },
     [](Raw& r) { FlipBit(r, 435, 1); }},
    {"toggle 17, CombinedScanOnly stored as 0",
     [](EditorState& e) { ToggleChar(e, 16) = 'Y'; },
     [](Raw& r) { r[968] = 1; }},
    {"flag 6 of set C",
     [](EditorState& e) { ToggleChar(e, 17 + 16 + 5) = ToggleChar(e, 17 + 16 + 5) == 'X' ? '-' : 'X'; },
     [](Raw& r) { FlipBit(r, 438, 5); }},
    {"Credit, a 32-bit number",
     [](EditorState& e) { e.fields[kFieldCredit].text = "-7"; },
     [](Raw& r) { PutLe(r, 440, 4, static_cast<uint32_t>(-7)); }},
    {"Language, an 8-bit number",
     [](EditorState& e) { e.fields[kFieldLanguage].text = "9"; },
     [](Raw& r) { r[915] = 9; }},
    {"BirthDate, a date",
     [](EditorState& e) { e.fields[kFieldBirthDate].text = "07-08-70"; },
     [](Raw& r) { PutCounted(r, 896, 8, "07-08-70"); }},
    {"Comment, the widest text",
     [](EditorState& e) { e.fields[kFieldComment].text = "Pays on time"; },
     [](Raw& r) { PutCounted(r, 302, 80, "Pays on time"); }},
    {"a new password",
     [](EditorState& e) { e.record.PasswordCrc = 0xCAFEF00Du; },
     [](Raw& r) { PutLe(r, 383, 4, 0xCAFEF00Du); }},
};

// Offsets at which two records differ, for a readable failure.
std::string Differences(const Raw& got, const Raw& want) {
  std::string out;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    if (got[i] != want[i]) out += std::to_string(i) + " ";
  }
  return out;
}

class SaveMergeTest : public EditorTest {
 protected:
  // USERS.BBS of three records, the odd one in the middle.
  void WriteOdd() {
    WriteUsers({SampleUser("ANN BOHNERT"), SampleUser("X"), SampleUser("JON BROWN")});
    std::string bytes = UsersBytes();
    bytes.replace(kUserRecordSize, kUserRecordSize, OddRecord());
    WriteFile(usersPath, bytes);
  }
  // Opens record 2 in the editor as a node does.
  static void OpenOdd() {
    LoadUser(2, EditorMutable().record);
    EditorMutable().recordNumber = 2;
    FillTable(EditorMutable().record);
  }
  Raw Record(int number) const {
    return UsersBytes().substr(static_cast<size_t>(number - 1) * kUserRecordSize, kUserRecordSize);
  }
};

TEST_F(SaveMergeTest, OneEditedFieldChangesOnlyItsOwnBytes) {
  WriteOdd();
  const std::string file = UsersBytes();
  OpenOdd();
  SaveRecord();
  EXPECT_EQ(Differences(Record(2), OddRecord()), "") << "nothing edited";
  for (const EditCase& c : kEdits) {
    SCOPED_TRACE(c.label);
    WriteOdd();
    OpenOdd();
    c.edit(EditorMutable());
    SaveRecord();
    Raw want = OddRecord();
    c.expect(want);
    ASSERT_NE(want, OddRecord());
    EXPECT_EQ(Differences(Record(2), want), "");
    EXPECT_EQ(UsersBytes().substr(0, kUserRecordSize), file.substr(0, kUserRecordSize));
    EXPECT_EQ(UsersBytes().substr(2 * kUserRecordSize), file.substr(2 * kUserRecordSize));
  }
}

// Node A opens the record, node B opens it, edits one field and saves; then A
// edits the next field of the table and saves. Both changes stay, and every
// byte neither of them edited keeps its stored form.
TEST_F(SaveMergeTest, TwoNodesSavingTheSameRecordKeepEachOthersChanges) {
  constexpr size_t n = sizeof kEdits / sizeof kEdits[0];
  for (size_t i = 0; i < n; ++i) {
    const EditCase& b = kEdits[i];
    const EditCase& a = kEdits[(i + 1) % n];
    SCOPED_TRACE(std::string("B: ") + b.label + ", then A: " + a.label);
    WriteOdd();
    OpenOdd();
    const EditorState nodeA = Editor();
    OpenOdd();
    b.edit(EditorMutable());
    SaveRecord();
    EditorMutable() = nodeA;
    a.edit(EditorMutable());
    SaveRecord();
    Raw want = OddRecord();
    b.expect(want);
    a.expect(want);
    EXPECT_EQ(Differences(Record(2), want), "");
  }
}

}  // namespace
}  // namespace edtest
