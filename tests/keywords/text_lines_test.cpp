// Lines of a UTF-8 stream: the newline search against its scalar form, and
// how blocks split into lines (BOM, CR, a bad line, the last line).
#include "keywords/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every length to 70, every start in a buffer (so every alignment), the '\n'
// at every position or absent, with non-ASCII and surrogates around it.
TEST(FindNewline, AgreesWithTheScalarFormEverywhere) {
  const std::u16string fillers[] = {u"a", u"\u4E2D", std::u16string{char16_t{0xD83D}, char16_t{0xDE00}}, u"\u0A0A",
                                    std::u16string(1, u'\0')};
  for (const std::u16string& filler : fillers) {
    std::u16string buffer;
    while (buffer.size() < 96) buffer += filler;
    for (char16_t& c : buffer)
      if (c == u'\n') c = u'\u010A';  // same low byte as '\n', not a newline
    for (std::size_t start = 0; start < 8; ++start) {
      for (std::size_t length = 0; length + start <= 80 && length <= 70; ++length) {
        for (std::size_t nl = 0; nl <= length; ++nl) {  // nl == length: none
          std::u16string text = buffer;
          if (nl < length) text[start + nl] = u'\n';
          const std::u16string_view view(text.data() + start, length);
          ASSERT_EQ(FindNewline(view), FindNewlineScalar(view)) << "start " << start << " length " << length;
          ASSERT_EQ(FindNewline(view), nl) << "start " << start << " length " << length;
        }
      }
    }
  }
}

struct Seen {
  std::vector<std::string> lines;  // "number:text"
  std::vector<std::string> bad;    // "number@byte"
};

Seen FeedAll(const std::vector<std::string>& blocks, Utf mode) {
  Seen seen;
  Utf8Lines lines(mode);
  for (const std::string& block : blocks)
    lines.Feed(
        block,
        [&](std::u16string_view line, long number) {
          seen.lines.push_back(std::to_string(number) + ":" + Utf16ToUtf8(line));
        },
        [&](long number, std::size_t byte) { seen.bad.push_back(std::to_string(number) + "@" + std::to_string(byte)); });
  return seen;
}

TEST(Utf8Lines, SplitsBlocksIntoNumberedLines) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> lines, bad;
  } cases[] = {
      {{"ab\r\n\ncd"}, {"1:ab", "2:", "3:cd"}, {}},
      {{"\xEF\xBB\xBF" "ab\n", "\xEF\xBB\xBF" "cd\n"}, {"1:ab", "2:\uFEFF" "cd"}, {}},  // only the input's first BOM
      {{"x\n", "\xE4\xB8\n", "\xE4\xB8\xAD\n"}, {"1:x", "2:\uFFFD", "3:\u4E2D"}, {"2@0"}},
      {{"ok\nb\xFFz\nok\n"}, {"1:ok", "2:b\uFFFDz", "3:ok"}, {"2@1"}},
      {{"\xEF\xBB\xBF\xFF\n"}, {"1:\uFFFD"}, {"1@0"}},  // the offset counts after the BOM
      {{"\n"}, {"1:"}, {}},
      {{""}, {}, {}},
  };
  for (const Case& c : cases) {
    const Seen seen = FeedAll(c.blocks, Utf::Replace);
    EXPECT_EQ(seen.lines, c.lines) << c.blocks[0];
    EXPECT_EQ(seen.bad, c.bad) << c.blocks[0];
  }
}

TEST(Utf8Lines, StrictStopsAtTheBadLineWithItsNumber) {
  Utf8Lines lines(Utf::Strict);
  std::vector<std::string> got;
  auto onLine = [&](std::u16string_view line, long) { got.push_back(Utf16ToUtf8(line)); };
  auto onBad = [&](long, std::size_t) { ADD_FAILURE() << "strict mode does not warn"; };
  lines.Feed("a\n", onLine, onBad);
  try {
    lines.Feed("b\nc\xC3\nd\n", onLine, onBad);
    FAIL() << "no error";
  } catch (const UtfError& e) {
    EXPECT_EQ(e.Offset, 1u);
    EXPECT_EQ(lines.NextNumber(), 3);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
