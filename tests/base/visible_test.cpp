// Texts quoted in terminal messages: every byte a terminal could act on is
// shown as a visible pair, UTF-8 characters and plain bytes stay.
#include <gtest/gtest.h>

#include <string>

#include "base/visible.h"

using namespace tamlex::base;

TEST(TerminalSafeText, ControlsBecomeVisiblePairsAndCharactersStay) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const Case kCases[] = {
      {"plain", "C:\\BBS\\TAMLEX.LOG", "C:\\BBS\\TAMLEX.LOG"},
      {"OSC title with BEL", "log\x1b]2;PWNED\x07.txt", "log^[]2;PWNED^G.txt"},
      {"NUL, CR, LF, TAB, Ctrl-Z, FS", std::string("a\0b\rc\nd\te\x1a\x1c", 11), "a^@b^Mc^Jd^Ie^Z^\\"},
      {"DEL", "x\x7fy", "x^?y"},
      {"lone 8-bit CSI", "a\x9b" "2Jb", "aM-^[2Jb"},
      {"lone 80h and 9Fh", "\x80\x9f", "M-^@M-^_"},
      {"UTF-8 of U+009B", "a\xc2\x9b" "2J", "aM-^[2J"},
      {"UTF-8 letters with continuation bytes in 80h-9Fh", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80",
       "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"UTF-8 of U+00A0 stays", "\xc2\xa0", "\xc2\xa0"},
      {"CP437 letters above 9Fh stay", "\xa0\xe1\xff", "\xa0\xe1\xff"},
      {"overlong NUL is no character", "\xc0\x80", "\xc0M-^@"},
      {"surrogate is no character", "\xed\xa0\x80", "\xed\xa0M-^@"},
      {"cut sequence at the end", "ab\xe2\x82", "ab\xe2M-^B"},
      {"caret stays", "^[", "^["},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TerminalSafeText(c.text), c.shown) << c.name;
  }
}

// The setup tool refuses a text with a C0 control or DEL; C1 bytes are CP437
// letters there.
TEST(HasControlBytes, C0AndDelOnly) {
  const std::pair<std::string, bool> kCases[] = {
      {"", false}, {"Mary Ann", false}, {"a\x1b", true}, {std::string("\0", 1), true},
      {"\x1f", true}, {"\x7f", true}, {"\x9b\x81\xff", false},
  };
  for (const auto& [text, has] : kCases) EXPECT_EQ(HasControlBytes(text), has) << TerminalSafeText(text);
}
