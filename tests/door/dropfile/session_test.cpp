// The shared text rules of the drop files and the maintenance identity.
#include <gtest/gtest.h>

#include "dropfile_fixture.h"
#include "door/dropfile/session_testing.h"

// Zero doubles as the failure value, so the result alone cannot tell a bad line from a literal 0.
// Decimal text must fit int32_t, so 2147483648 reads as 0, while hex may fill all 32 bits and is
// then taken as signed.
TEST(DropNumber, ReadsOnlyWholeLinesThatAreNumbers) {
  struct {
    const char* line;
    int32_t expected;
  } const kCases[] = {
      {"19200", 19200},
      {"   38400", 38400},
      {"38400 ", 0},  // anything after the number spoils it
      {"+25", 25},
      {"-25", -25},
      {"$4B00", 19200},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // a full 32-bit pattern
      {"$100000000", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"$", 0},
      {"12a", 0},
      {"1 2", 0},
      {"COM2:", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DropNumber(c.line), c.expected) << "line \"" << c.line << "\"";
  }
}

// Only the first space separates: in " JOHN DOE" it is at index 0, so the first name is empty and
// the rest closes up to "JOHNDOE".
TEST(SplitName, FirstSpaceSplitsAndLaterSpacesVanish) {
  struct {
    const char* text;
    const char* first;
    const char* last;
  } const kCases[] = {
      {"JOHN DOE", "JOHN", "DOE"},
      {"JOHN VAN DOE", "JOHN", "VANDOE"},
      {"MADONNA", "MADONNA", ""},
      {" JOHN DOE", "", "JOHNDOE"},
      {"JOHN  DOE ", "JOHN", "DOE"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    // Both outputs start non-empty so that one left unwritten shows up: "MADONNA" has to clear the
    // last name, not just skip it.
    std::string first = "old", last = "old";
    SplitName(c.text, first, last);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

using MaintenanceTest = DropFileTest;

TEST_F(MaintenanceTest, SystemMaintenanceWithoutLineOrLevel) {
  SessionState().dropFileKind = kMaintenanceLogon;
  // A non-zero speed goes in first, so the 0 expected below proves that ReadDropFile cleared it.
  SessionState().connectSpeed = 2400;
  ReadDropFile();
  EXPECT_TRUE(SessionState().localMode);
  EXPECT_EQ(SessionState().callerFirstName, "SYSTEM");
  EXPECT_EQ(SessionState().callerLastName, "MAINTENANCE");
  EXPECT_EQ(SessionState().graphicsMode, kGraphicsAnsi);
  EXPECT_EQ(SessionState().securityLevel, 0);
  EXPECT_EQ(SessionState().connectSpeed, 0);
  EXPECT_EQ(Row(1), "");  // nothing shown
}
