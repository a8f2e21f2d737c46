#include <gtest/gtest.h>

#include "core/utf.h"

TEST(Utf, RoundTripsBmpAndSupplementary) {
  const std::string text = "abc 中文 \xF0\x9F\x98\x80 é";  // includes U+1F600
  std::u16string u = Utf8ToUtf16(text);
  EXPECT_EQ(u, u"abc 中文 \U0001F600 é");
  EXPECT_EQ(Utf16ToUtf8(u), text);
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf, InvalidInputIsReplacedOrRejected) {
  struct Case { std::string in; std::u16string replaced; };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},                 // never a lead byte
      {"a\xE4\xB8", u"a\uFFFD"},           // truncated 3-byte sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xB8x", u"\uFFFDx"},           // bad continuation
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.replaced);
    EXPECT_THROW((void)Utf8ToUtf16(c.in, Utf::Strict), UtfError);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_THROW((void)Utf16ToUtf8(std::u16string(1, u'\xDC00'), Utf::Strict), UtfError);
  try {
    (void)Utf8ToUtf16("ab\xFF", Utf::Strict);
  } catch (const UtfError& e) {
    EXPECT_EQ(e.Offset, 2u);
  }
}

// ASCII goes sixteen bytes a step: a character or a bad byte at any place
// inside or after such a block must come out the same as on its own.
TEST(Utf, BlockDecodingAgreesAtEveryPosition) {
  const std::pair<std::string, std::u16string> inserts[] = {
      {"中", u"中"}, {"é", u"é"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"\xFF", u"\uFFFD"}, {"\xE4\xB8", u"\uFFFD"}};
  for (const auto& [bytes, units] : inserts) {
    for (std::size_t before = 0; before <= 40; ++before) {
      const std::string a(before, 'a'), b(40 - before, 'b');
      const std::u16string ua(before, u'a'), ub(40 - before, u'b');
      std::u16string out = u"reused";
      Utf8ToUtf16(a + bytes + b, out);
      ASSERT_EQ(out, ua + units + ub) << "at " << before;
      if (units == u"\uFFFD") {
        try {
          (void)Utf8ToUtf16(a + bytes + b, Utf::Strict);
          ADD_FAILURE() << "accepted at " << before;
        } catch (const UtfError& e) {
          EXPECT_EQ(e.Offset, before);
        }
      }
    }
  }
}
