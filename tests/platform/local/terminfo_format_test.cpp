// The renderer's own expansion of terminfo's parameterised strings gives what
// tiparm gives: on every parameterised string the renderer uses, of every
// terminal type this system knows, over the parameters a screen needs; and on
// strings made for the test that use each part of the language. The forms it
// leaves to tiparm are refused.
#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/local/terminfo_format.h"

using namespace tamlex::platform::local;

namespace {

namespace fs = std::filesystem;

std::string Tiparm(const std::string& cap, int a, int b) {
  const char* s = tiparm(cap.c_str(), a, b);
  return s == nullptr ? std::string("(null)") : std::string(s);
}

// Every terminal type in the system's terminfo directories.
std::vector<std::string> SystemTypes() {
  std::set<std::string> names;
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (e.is_regular_file(ec)) names.insert(e.path().filename().string());
    }
  }
  return {names.begin(), names.end()};
}

TEST(TerminfoExpand, GivesWhatTiparmGivesOnEveryTerminalTypeOfTheSystem) {
  const int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::vector<std::string> types = SystemTypes();
  ASSERT_FALSE(types.empty());
  int expanded = 0, simplePlaces = 0, simpleSteps = 0;
  for (const std::string& type : types) {
    int err = 0;
    if (setupterm(type.c_str(), fd, &err) != OK) continue;
    for (const char* name : {"hpa", "vpa", "cuf", "cub", "cud", "cuu", "ech", "ich", "setaf", "setab", "setf",
                             "setb"}) {
      const char* raw = tigetstr(name);
      if (raw == nullptr || raw == reinterpret_cast<char*>(-1)) continue;
      const std::string cap = raw;
      for (int a = 0; a <= 260; ++a) {
        std::string out;
        if (!TerminfoExpand(cap, a, 0, out)) break;
        ASSERT_EQ(out, Tiparm(cap, a, 0)) << type << " " << name << " " << a;
        ++expanded;
      }
      // Read once as literal text around one number, where it is that simple.
      const TerminfoPlaceForm form = TerminfoReadPlaceForm(cap);
      for (int a = 0; form.simple && form.numbers == 1 && a <= 260; ++a) {
        std::string out;
        TerminfoPlace(form, a, 0, out);
        ASSERT_EQ(out, Tiparm(cap, a, 0)) << type << " " << name << " as a place " << a;
        ASSERT_EQ(TerminfoPlaceSize(form, a, 0), out.size()) << type << " " << name << " " << a;
      }
      simpleSteps += form.simple && form.numbers == 1 ? 1 : 0;
    }
    const char* cup = tigetstr("cup");
    if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
      for (int row = 0; row <= 30; ++row) {
        for (int col = 0; col <= 100; ++col) {
          std::string out;
          if (!TerminfoExpand(cup, row, col, out)) break;
          ASSERT_EQ(out, Tiparm(cup, row, col)) << type << " cup " << row << "," << col;
          ++expanded;
        }
      }
      // Read once as literal text around two numbers, where it is that simple.
      const TerminfoPlaceForm form = TerminfoReadPlaceForm(cup);
      for (int row = 0; form.simple && row <= 30; ++row) {
        for (int col = 0; col <= 100; ++col) {
          std::string out;
          TerminfoPlace(form, row, col, out);
          ASSERT_EQ(out, Tiparm(cup, row, col)) << type << " cup as a place " << row << "," << col;
          ASSERT_EQ(TerminfoPlaceSize(form, row, col), out.size()) << type << " cup " << row << "," << col;
        }
      }
      simplePlaces += form.simple ? 1 : 0;
    }
    del_curterm(cur_term);
  }
  close(fd);
  // The common types are expanded here, not left to tiparm.
  EXPECT_GT(expanded, 10000);
  EXPECT_GT(simplePlaces, 10);
  EXPECT_GT(simpleSteps, 10);
  std::string out;
  ASSERT_EQ(setupterm("xterm-256color", -1, nullptr), OK);
  for (const char* name : {"cup", "setaf", "setab", "hpa", "ech"}) EXPECT_TRUE(TerminfoExpand(tigetstr(name), 1, 2, out)) << name;
  del_curterm(cur_term);
}

// Which strings are read as literal text around one or two numbers: those
// written as tiparm writes them, every other form left to the formatter.
TEST(TerminfoPlace, SimpleFormsAreWrittenAsTiparmWritesThem) {
  struct Case {
    const char* cap;
    bool simple;
  };
  const Case kCases[] = {
      {"\x1b[%i%p1%d;%p2%dH", true},   // ANSI
      {"\x1b[%p1%d;%p2%dH", true},     // counting from 0
      {"%i\x1b&a%p2%dc%p1%dY", true},  // column first (HP)
      {"\x1b[%i%p1%d;%p2%dH$<5>", true},
      {"100%%\x1b[%i%p1%d;%p2%dH", true},
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", false},  // arithmetic and %c
      {"\x1b[%i%p1%d;%p1%dH", false},           // one parameter twice
        {"\x1b[%p1%d;%i%p2%dH", false},           // %i between the numbers
      {"\x1b[%i%i%p1%d;%p2%dH", false},
      {"\x1b[%p1%02d;%p2%02dH", false},         // a width
      {"\x1b[%i%p1%d;%p2%dH%", false},          // a lone % at the end
      {"\x1b[%p1%dC", true},                    // one number
      {"\x1b[%i%p1%dG", true},
      {"\x1b[%p2%dC", false},                   // the second alone
      {"\x1b[%p1%p2%dC", false},
  };
  for (const Case& c : kCases) {
    const TerminfoPlaceForm form = TerminfoReadPlaceForm(c.cap);
    ASSERT_EQ(form.simple, c.simple) << c.cap;
    if (!form.simple) continue;
    for (const auto& [row, col] : {std::pair{0, 0}, {9, 10}, {24, 79}, {99, 199}}) {
      std::string out = "x";
      TerminfoPlace(form, row, col, out);
      EXPECT_EQ(out, "x" + Tiparm(c.cap, row, col)) << c.cap << " " << row << "," << col;
    }
  }
}

// Strings that use each part of the language, compared with tiparm.
TEST(TerminfoExpand, EachPartOfTheLanguageAsTiparmHasIt) {
  const char* kStrings[] = {
      "\x1b[%i%p1%d;%p2%dH",                             // %i, %d
      "\x1b[%i%i%p1%d;%p2%dH",                           // %i twice counts once
      "\x1b=%p1%' '%+%c%p2%' '%+%c",                     // %'c', %+, %c
      "%p1%c|%p2%c",                                     // %c of 0 sent as 0200
      "%p1%{10}%/%d,%p1%{10}%m%d,%p1%{0}%/%d,%p1%{0}%m%d",  // division and remainder, by zero too
      "%p1%p2%-%d %p1%p2%*%d %p1%p2%&%d %p1%p2%|%d %p1%p2%^%d",
      "%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%p1%p2%O%d%p1%!%d%p1%~%d",
      "%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",  // else-if chain
      "%?%p1%t%?%p2%tboth%eonly1%;%eno1%?%p2%t,2%;%;",  // nested conditions
      "%p1%x|%p1%X|%p1%o|%p1%#x|%p1%03d|%p1%:-5d|%p1% d|%p1%.3d|%p1%5.2d|%p1%:+d",
      "100%% %p1%d%%",                                   // literal percent signs
      "%p1%d%z%p2%d",                                    // an unknown letter is dropped
      "%p1%{12345}%+%d",                                 // a constant of several digits
      "%d%d%p1%d",                                       // popping an empty stack gives 0
      "%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p2%d%d",  // a full stack
      "%p1%d%",                                          // a lone % at the end
  };
  const int kValues[] = {0, 1, 7, 8, 15, 16, 65, 255, 1000, -3};
  for (const char* s : kStrings) {
    for (int a : kValues) {
      for (int b : kValues) {
        std::string out;
        ASSERT_TRUE(TerminfoExpand(s, a, b, out)) << s;
        ASSERT_EQ(out, Tiparm(s, a, b)) << s << " with " << a << ", " << b;
      }
    }
  }
}

// Only two parameters are ever passed (tiparm would read the others from
// nowhere): the rest are 0.
TEST(TerminfoExpand, ParametersNotGivenAreZero) {
  std::string out;
  ASSERT_TRUE(TerminfoExpand("%p3%d,%p9%d,%p2%d,%p1%d", 5, 6, out));
  EXPECT_EQ(out, "0,0,6,5");
}

TEST(TerminfoExpand, LeavesTermcapOrderStringsAndVariablesToTiparm) {
  const char* kLeft[] = {
      "\x1b[%d;%dH",        // no %p: termcap's order
      "%%p1%d",             // the p follows a literal percent sign
      "%p1%s",              // a string parameter
      "%p1%l%d",            // its length
      "%p1%Pa%ga%d",        // a variable
      "%p1%PA%gA%d",        // a static one
      "plain text",         // nothing to expand
  };
  for (const char* s : kLeft) {
    std::string out = "kept";
    EXPECT_FALSE(TerminfoExpand(s, 1, 2, out)) << s;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
