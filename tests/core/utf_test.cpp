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
