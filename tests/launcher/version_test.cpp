/*
 * Pins down how version texts are read, printed and refused. One table holds accepted texts with
 * their parts and printed form, another the texts that must throw, and the last test covers
 * building from numbers.
 */
#include "launcher/version.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ParseCase {
  const char* Text;
  // A part missing from the text is expected as -1: "1.3" gives 1, 3, -1, -1.
  int Major, Minor, Build, Revision;
  const char* Form;
};

TEST(Version, ParsesTwoToFourPartsAndPrintsWhatIsPresent) {
  const ParseCase cases[] = {
      {"1.3.0.2", 1, 3, 0, 2, "1.3.0.2"},
      {"1.3.0.2\n", 1, 3, 0, 2, "1.3.0.2"},   // a server text with a line end
      {"1.3.0", 1, 3, 0, -1, "1.3.0"},
      {"1.3", 1, 3, -1, -1, "1.3"},
      {" 1 . 4 .\t0 . 7\r\n", 1, 4, 0, 7, "1.4.0.7"},
      {"+1.03.-0.10", 1, 3, 0, 10, "1.3.0.10"},
      {"2147483647.0", 2147483647, 0, -1, -1, "2147483647.0"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Version v = Version::Parse(c.Text);
    EXPECT_EQ(v.Major(), c.Major);
    EXPECT_EQ(v.Minor(), c.Minor);
    EXPECT_EQ(v.Build(), c.Build);
    EXPECT_EQ(v.Revision(), c.Revision);
    EXPECT_EQ(v.ToString(), c.Form);
    EXPECT_EQ(Version(c.Text), v);
  }
}

TEST(Version, RejectsTextsThatAreNotVersionsAndNamesThem) {
  // 2147483648 is one above the largest 32-bit int, which the table above still accepts.
  for (const char* text : {"", "1", "1.2.3.4.5", "1..2", "1.x", "1.3.0.-1", "1.3 0", "a.b", ".", "1.2.",
                           "2147483648.0", "1.0x10", "\n", "1.3.0.2\n[info] Launch.Start"}) {
    SCOPED_TRACE(text);
    std::string shown = text;  // the message shows a line feed as an escape, on one line
    // Ends because the replacement, a backslash and an n, contains no line feed itself.
    for (std::size_t at; (at = shown.find('\n')) != std::string::npos;) shown.replace(at, 1, "\\n");
    try {
      (void)Version::Parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + shown + "\""), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

// Parsing reports an absent part as -1, but this constructor must not take -1 for one.
TEST(Version, BuildsFromFourNonNegativeNumbersOnly) {
  EXPECT_EQ(Version(1, 3, 0, 2).ToString(), "1.3.0.2");
  EXPECT_EQ(Version(0, 0, 0, 0).ToString(), "0.0.0.0");
  EXPECT_THROW(Version(1, 3, -1, 2), std::invalid_argument);
  EXPECT_THROW(Version(1, 3, 0, -1), std::invalid_argument);
  EXPECT_THROW(Version(-1, 0, 0, 0), std::invalid_argument);
}

}  // namespace
