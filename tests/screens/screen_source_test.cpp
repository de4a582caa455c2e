// The screen source compiler: the sequences it emits for small sources and the
// sources it refuses, each with the line at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cp437.h"
#include "door/console/display.h"
#include "screen_source.h"

using namespace tamlex::base;
using namespace tamlex::console;

namespace {

const std::string kStart = "\x1b[0;37;40m\x1b[2J\x1b[1;1H";
const std::string kEnd = "\x1b[0m";

TEST(ScreenSourceTest, Emits) {
  struct Case {
    const char* source;
    std::string section;
  } cases[] = {
      {"", kStart + kEnd},
      {";; a comment\nAb", kStart + "\x1b[1;1HAb" + kEnd},
      {"{fg=14}A", kStart + "\x1b[1;1H\x1b[0;1;33;40mA" + kEnd},
      {"\n   x  y", kStart + "\x1b[2;4Hx\x1b[2;7Hy" + kEnd},
      {"{fg=15,bg=1} A{bg=0} ", kStart + "\x1b[1;1H\x1b[0;1;37;44m A" + kEnd},
      {"{fg=3}┌─┐\n{fg=3}│░│", kStart + "\x1b[1;1H\x1b[0;36;40m\xDA\xC4\xBF\x1b[2;1H\xB3\xB0\xB3" + kEnd},
      {"{{x}", kStart + "\x1b[1;1H{x}" + kEnd},
      {"{fg=9}a\n{fg=9}b", kStart + "\x1b[1;1H\x1b[0;1;34;40ma\x1b[2;1Hb" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string section, error;
    ASSERT_TRUE(ScreenSourceCompile(c.source, section, error)) << error;
    EXPECT_EQ(section, c.section);
  }
}

TEST(ScreenSourceTest, Refuses) {
  const std::string tooManyRows = std::string(24, '\n') + "x";
  struct Case {
    std::string source;
    const char* lineAndFault;
  } cases[] = {
      {"ok\n{fg=16}x", "line 2: unknown markup {fg=16}"},
      {"{bg=8}x", "line 1: unknown markup"},
      {"{blink}x", "line 1: unknown markup"},
      {"{fg=1,}x", "line 1: unknown markup"},
      {"{fg=1", "line 1: unclosed"},
      {";; c\nprice \xE2\x82\xAC", "line 2: character U+20AC"},
      {"\xC2\xB2", "line 1: character U+00B2"},  // its byte would end the section
      {"a\tb", "line 1: character U+0009"},
      {"\xC3", "line 1: malformed"},
      {"ab\n{fg=2}M\xC1\x8D", "line 2: malformed UTF-8 at column 2"},  // overlong "M"
      {"\xED\xA0\x80", "line 1: malformed UTF-8 at column 1"},          // a surrogate
      {"x\xF4\x90\x80\x80", "line 1: malformed UTF-8 at column 2"},    // above 10FFFF
      {std::string(81, 'x'), "line 1: line longer"},
      {std::string(80, 'x'), "line 1: column 80"},
      {tooManyRows, "line 25: more than 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string section, error;
    EXPECT_FALSE(ScreenSourceCompile(c.source, section, error));
    EXPECT_EQ(error.rfind(c.lineAndFault, 0), 0u) << error;
  }
}

// A source can hold the glyph of every byte the local screen draws, except the
// controls, DEL, the section mark and 255.
TEST(ScreenSourceTest, CodePageMatchesScreen) {
  for (int b = 0; b < 256; ++b) {
    const bool refused = b < 32 || b == 127 || b == kSectionMark || b == 255;
    uint8_t back = 0;
    EXPECT_EQ(ScreenCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), back), !refused) << b;
    if (!refused) {
      EXPECT_EQ(back, b);
    }
  }
}

}  // namespace

namespace {

// The built tool itself: a refused source gives a non-zero exit, names the file
// and line on standard error and leaves no Screen.dat behind.
TEST(MkscreensTest, RefusedSourceWritesNothing) {
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "mkscreens_good.ans.txt";
  const std::string bad = dir + "mkscreens_bad.ans.txt";
  const std::string output = dir + "mkscreens_Screen.dat";
  const std::string errors = dir + "mkscreens_err.txt";
  std::ofstream(good, std::ios::binary) << "{fg=14}ok\n";
  std::ofstream(bad, std::ios::binary) << "ok\n{fg=99}x\n";
  const std::string tool = std::string(TAMLEX_BINARY_DIR) + "/tools/mkscreens " + output;
  std::remove(output.c_str());
  int status = std::system((tool + " " + good + " " + good + " " + bad + " " + good + " " + good +
                            " 2>" + errors).c_str());
  EXPECT_NE(status, 0);
  std::ifstream err(errors);
  std::ostringstream message;
  message << err.rdbuf();
  EXPECT_NE(message.str().find(bad + ": line 2: unknown markup {fg=99}"), std::string::npos) << message.str();
  EXPECT_FALSE(std::ifstream(output).is_open());
  status = std::system((tool + " " + good + " " + good + " " + good + " " + good + " " + good).c_str());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::ifstream(output).is_open());
}

}  // namespace
