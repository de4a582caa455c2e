// Movement on the form and the cursor keys of both sides: the arrow codes
// (the local arrows, and the caller's cursor sequences as the console decodes
// them), the caller's two letter sets with their chooser, and the digits.
#include <iterator>
#include <string>

#include "base/ascii.h"
#include "door/console/console.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
struct MoveRow {
  FieldId from;
  FieldId to[4];  // down, up, left, right
};
// From each field the four movement keys lead to these fields. Down runs from
// the name to the language and then back to the forward field, and from the
// number of calls to the first date and then to the name; left and right jump
// between the columns, mostly to the field on the same row.
constexpr MoveRow kMoves[] = {
    // from                    down                       up                        left                      right
    {kFieldName,               {kFieldHandle,             kFieldFirstDate,          kFieldNumberOfCalls,      kFieldNumberOfCalls}},
    {kFieldHandle,             {kFieldLocation,           kFieldName,               kFieldTimeUsedToday,      kFieldTimeUsedToday}},
    {kFieldLocation,           {kFieldPassword,           kFieldHandle,             kFieldScreenLength,       kFieldScreenLength}},
    {kFieldPassword,           {kFieldSecurity,           kFieldLocation,           kFieldLastPwChange,       kFieldLastPwChange}},
    {kFieldSecurity,           {kFieldHomePhone,          kFieldPassword,           kFieldLastDobCheck,       kFieldUploads}},
    {kFieldHomePhone,          {kFieldDataPhone,          kFieldSecurity,           kFieldLastMsgArea,        kFieldDownloads}},
    {kFieldDataPhone,          {kFieldToggles,            kFieldHomePhone,          kFieldLastFileArea,       kFieldUploadsK}},
    {kFieldToggles,            {kFieldCredit,             kFieldDataPhone,          kFieldLastFileGroup,      kFieldDownloadsK}},
    {kFieldCredit,             {kFieldPending,            kFieldToggles,            kFieldLastMessageGroup,   kFieldTodaysK}},
    {kFieldPending,            {kFieldGroup,              kFieldCredit,             kFieldLastDateOnline,     kFieldMessagesPosted}},
    {kFieldGroup,              {kFieldSex,                kFieldPending,            kFieldSubDate,            kFieldHighestMessageRead}},
    {kFieldSex,                {kFieldProtocol,           kFieldGroup,              kFieldBirthDate,          kFieldLanguage}},
    {kFieldProtocol,           {kFieldForward,            kFieldSex,                kFieldFirstDate,          kFieldFirstDate}},
    {kFieldForward,            {kFieldAddress1,           kFieldProtocol,           kFieldProtocol,           kFieldAddress1}},
    {kFieldAddress1,           {kFieldAddress2,           kFieldForward,            kFieldForward,            kFieldAddress2}},
    {kFieldAddress2,           {kFieldAddress3,           kFieldAddress1,           kFieldAddress1,           kFieldAddress3}},
    {kFieldAddress3,           {kFieldComment,            kFieldAddress2,           kFieldAddress2,           kFieldComment}},
    {kFieldComment,            {kFieldUploads,            kFieldAddress3,           kFieldAddress3,           kFieldUploads}},
    {kFieldUploads,            {kFieldDownloads,          kFieldHandle,             kFieldSecurity,           kFieldLastDobCheck}},
    {kFieldDownloads,          {kFieldUploadsK,           kFieldUploads,            kFieldHomePhone,          kFieldLastMsgArea}},
    {kFieldUploadsK,           {kFieldDownloadsK,         kFieldDownloads,          kFieldDataPhone,          kFieldLastFileArea}},
    {kFieldDownloadsK,         {kFieldTodaysK,            kFieldUploadsK,           kFieldToggles,            kFieldLastFileGroup}},
    {kFieldTodaysK,            {kFieldMessagesPosted,     kFieldDownloadsK,         kFieldCredit,             kFieldLastMessageGroup}},
    {kFieldMessagesPosted,     {kFieldHighestMessageRead, kFieldTodaysK,            kFieldPending,            kFieldLastDateOnline}},
    {kFieldHighestMessageRead, {kFieldLanguage,           kFieldMessagesPosted,     kFieldGroup,              kFieldSubDate}},
    {kFieldLanguage,           {kFieldForward,            kFieldHighestMessageRead, kFieldSex,                kFieldBirthDate}},
    {kFieldNumberOfCalls,      {kFieldTimeUsedToday,      kFieldLanguage,           kFieldName,               kFieldName}},
    {kFieldTimeUsedToday,      {kFieldScreenLength,       kFieldNumberOfCalls,      kFieldHandle,             kFieldHandle}},
    {kFieldScreenLength,       {kFieldLastPwChange,       kFieldTimeUsedToday,      kFieldLocation,           kFieldLocation}},
    {kFieldLastPwChange,       {kFieldLastDobCheck,       kFieldScreenLength,       kFieldPassword,           kFieldPassword}},
    {kFieldLastDobCheck,       {kFieldLastMsgArea,        kFieldLastPwChange,       kFieldUploads,            kFieldSecurity}},
    {kFieldLastMsgArea,        {kFieldLastFileArea,       kFieldLastDobCheck,       kFieldDownloads,          kFieldHomePhone}},
    {kFieldLastFileArea,       {kFieldLastFileGroup,      kFieldLastMsgArea,        kFieldUploadsK,           kFieldDataPhone}},
    {kFieldLastFileGroup,      {kFieldLastMessageGroup,   kFieldLastFileArea,       kFieldDownloadsK,         kFieldToggles}},
    {kFieldLastMessageGroup,   {kFieldLastDateOnline,     kFieldLastFileGroup,      kFieldTodaysK,            kFieldCredit}},
    {kFieldLastDateOnline,     {kFieldSubDate,            kFieldLastMessageGroup,   kFieldMessagesPosted,     kFieldPending}},
    {kFieldSubDate,            {kFieldBirthDate,          kFieldLastDateOnline,     kFieldHighestMessageRead, kFieldGroup}},
    {kFieldBirthDate,          {kFieldFirstDate,          kFieldSubDate,            kFieldLanguage,           kFieldSex}},
    {kFieldFirstDate,          {kFieldName,               kFieldBirthDate,          kFieldProtocol,           kFieldProtocol}},
};
static_assert(std::size(kMoves) == kFieldCount, "one movement row for every field");

// Row i is the row from field i + 1, so that the lookup is an index.
constexpr bool MovesInFieldOrder() {
  for (size_t i = 0; i < std::size(kMoves); ++i) {
    if (kMoves[i].from != static_cast<int>(i) + 1) return false;
  }
  return true;
}
static_assert(MovesInFieldOrder(), "the movement rows follow the field order");

// Up, down, left and right letters of each set (index by kLetters*).
constexpr char kSetLetters[3][4] = {{0, 0, 0, 0}, {'P', 'H', 'K', 'M'}, {'B', 'A', 'D', 'C'}};
// Arrow codes and the digits, by direction.
constexpr uint8_t kArrowCodes[4] = {kKeyDown, kKeyUp, kKeyLeft, kKeyRight};
constexpr char kDigits[4] = {'2', '8', '4', '6'};
}  // namespace

// Reads keys, upper-cased, until one of the given ones.
uint8_t ReadKeyOf(const std::string& keys) {
  for (;;) {
    const uint8_t k = UpperAscii(ConsoleReadKey());
    if (keys.find(static_cast<char>(k)) != std::string::npos) return k;
  }
}

// The field the movement key for direction leads to from field `from`.
int MoveField(int from, int direction) {
  if (from < 1 || from > kFieldCount || direction < 0 || direction > 3) return 1;
  return kMoves[from - 1].to[direction];
}

// True when the key is the direction's arrow code (from either side), caller
// letter or digit.
bool KeyIsMove(uint8_t key, uint8_t source, int direction) {
  if (direction < 0 || direction > 3) return false;
  if (key == static_cast<uint8_t>(kDigits[direction])) return true;
  if (key == kArrowCodes[direction]) return true;
  if (source == kKeyFromLocal) return false;
  // While the choice is open no letter acts as left.
  if (direction == kMoveLeft && EditorMutable().choiceOpen) return false;
  const char letter = kSetLetters[EditorMutable().letterSet <= kLettersAnsi ? EditorMutable().letterSet : 0][direction];
  return letter != 0 && key == static_cast<uint8_t>(letter);
}

// "H" chooses the scan-code letters, "A" the ANSI letters; others leave it open.
void OfferToChooser(uint8_t key) {
  if (!EditorMutable().choiceOpen) return;
  if (key == 'H') {
    EditorMutable().letterSet = kLettersScan;
    EditorMutable().choiceOpen = false;
  } else if (key == 'A') {
    EditorMutable().letterSet = kLettersAnsi;
    EditorMutable().choiceOpen = false;
  }
}

}  // namespace tamlex::editor
