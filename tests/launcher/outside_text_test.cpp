/*
 * Pins how outside text is made printable: control characters, Unicode line breaks and bytes that
 * are not valid UTF-8 come out as escapes, and text beyond a byte limit is cut and followed by its
 * full size.
 */
#include "launcher/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutsideText, ControlCharactersAndBadBytesBecomeVisibleEscapes) {
  struct Case {
    std::string In;
    std::string Out;
  };
  const Case cases[] = {
      {"1.3.0.2", "1.3.0.2"},
      {"1.3.0.2\n[info] Launch.Start", "1.3.0.2\\n[info] Launch.Start"},
      {"a\r\tb\\c", "a\\r\\tb\\\\c"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"bad \xff\xfe bytes", "bad \\xFF\\xFE bytes"},
      {"cut \xe7\x89", "cut \\xE7\\x89"},                // a character cut short
      {"\xc0\xaf overlong", "\\xC0\\xAF overlong"},        // an over-long "/"
      {"版本 ok", "版本 ok"},                               // valid UTF-8 stays
      {"next\xc2\x85line\xe2\x80\xa8", "next\\u0085line\\u2028"},  // Unicode line breaks
  };
  for (const auto& c : cases) EXPECT_EQ(OutsideText(c.In), c.Out) << c.Out;
}

TEST(OutsideText, LongTextIsCutAtACharacterAndStatesItsSize) {
  const std::string big(10 * 1024 * 1024, 'x');
  const std::string shown = OutsideText(big);
  std::string expected(kOutsideTextLimit, 'x');
  expected.append("... (10485760 bytes in all)");
  EXPECT_EQ(shown, expected);

  // 2 ASCII then 3-byte characters: the cut never splits one.
  const std::string chinese = "ab" + std::string("版本版本版本");
  // The limit counts bytes: 2 ASCII plus one 3-byte character make 5, and a second would make 8,
  // past 6, so one stays. The total is 2 + 6 * 3 = 20.
  EXPECT_EQ(OutsideText(chinese, 6), "ab版... (20 bytes in all)");
  EXPECT_EQ(OutsideText(chinese, 20), chinese);
}

}  // namespace
