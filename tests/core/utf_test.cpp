/*
 * Checks the conversions between UTF-8 and UTF-16 and the helpers that step through UTF-16 by code
 * point. By default bad input becomes U+FFFD and decoding goes on; in strict mode it raises a
 * UtfError that carries the offset of the fault. The stepping helpers treat a surrogate pair as
 * one code point and a lone half as one of its own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/utf.h"

TEST(Utf, RoundTripsBmpAndSupplementary) {
  const std::string text = "abc 中文 \xF0\x9F\x98\x80 é";  // includes U+1F600
  std::u16string u = Utf8ToUtf16(text);
  EXPECT_EQ(u, u"abc 中文 \U0001F600 é");
  EXPECT_EQ(Utf16ToUtf8(u), text);
  // The explicit length keeps the embedded zero, which would otherwise end the string after the
  // first letter.
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf, InvalidInputIsReplacedOrRejected) {
  struct Case { std::string in; std::u16string replaced; };
  // A sequence that starts validly and breaks off gives one replacement for the bytes read so far,
  // and the byte that broke it is decoded afresh. Bytes that cannot begin or continue a valid
  // sequence give one replacement each, so the four-byte case gives four.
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
    // The offset counts input bytes: two letters at 0 and 1, the fault at 2.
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
      // The filler is 40 bytes in total, two blocks of sixteen and a tail of eight, so the insert
      // visits block starts, middles, ends and the tail.
      const std::string a(before, 'a'), b(40 - before, 'b');
      const std::u16string ua(before, u'a'), ub(40 - before, u'b');
      // Old contents must be replaced, not appended to.
      std::u16string out = u"reused";
      Utf8ToUtf16(a + bytes + b, out);
      ASSERT_EQ(out, ua + units + ub) << "at " << before;
      if (units == u"\uFFFD") {
        try {
          (void)Utf8ToUtf16(a + bytes + b, Utf::Strict);
          ADD_FAILURE() << "accepted at " << before;
        } catch (const UtfError& e) {
          // The offset names the first byte of the bad sequence, also for the two-byte insert.
          EXPECT_EQ(e.Offset, before);
        }
      }
    }
  }
}

// The code-point walk over pairs, lone surrogates of both kinds and the ends.
TEST(Utf, WalksCodePointsOverPairsAndLoneSurrogates) {
  // Worked through: 0x1F600 - 0x10000 = 0xF600; its upper ten bits are 0x3D and its lower ten
  // 0x200, giving the pair D83D DE00.
  static_assert(CombineSurrogates(HighSurrogateOf(0x1F600), LowSurrogateOf(0x1F600)) == 0x1F600);
  static_assert(CombineSurrogates(HighSurrogateOf(0x10FFFF), LowSurrogateOf(0x10FFFF)) == 0x10FFFF);
  static_assert(HighSurrogateOf(0x10000) == 0xD800 && LowSurrogateOf(0x10000) == 0xDC00);
  static_assert(CodePointLength(U'中') == 1 && CodePointLength(0x1F600) == 2);
  static_assert(IsHighSurrogate(0xDBFF) && !IsHighSurrogate(0xDC00) && IsLowSurrogate(0xDFFF) && !IsLowSurrogate(0xE000));
  static_assert(IsSurrogate(0xD800) && IsSurrogate(0xDFFF) && !IsSurrogate(0xD7FF));

  // a, U+1F600, a lone low half, 中, a lone high half at the end.
  const std::u16string text = u"a\U0001F600" + std::u16string(1, u'\xDC01') + u"中" + std::u16string(1, u'\xD801');
  // The text has six units. The pair fills units 1 and 2, so no code point starts at 2.
  const std::vector<std::size_t> starts{0, 1, 3, 4, 5};
  const std::vector<char32_t> points{U'a', 0x1F600, 0xDC01, U'中', 0xD801};
  std::vector<std::size_t> seenStarts;
  std::vector<char32_t> seenPoints;
  for (std::size_t i = 0; i < text.size(); i = NextCodePoint(text, i)) {
    seenStarts.push_back(i);
    seenPoints.push_back(CodePointAt(text, i));
  }
  EXPECT_EQ(seenStarts, starts);
  EXPECT_EQ(seenPoints, points);
  std::vector<std::size_t> back;
  // The assignment inside the call moves the loop on, and inserting at the front keeps the list
  // ascending for the comparison.
  for (std::size_t i = text.size(); i > 0;) back.insert(back.begin(), i = PreviousCodePoint(text, i));
  EXPECT_EQ(back, starts) << "walking back stops at the same boundaries";
  for (std::size_t i = 0; i <= text.size(); ++i)
    EXPECT_EQ(IsCodePointBoundary(text, i), i != 2) << "only the pair's middle splits a code point; at " << i;
  EXPECT_EQ(NextCodePoint(std::u16string(1, u'\xD83D'), 0), 1u) << "a high half at the end never reads past it";
}
