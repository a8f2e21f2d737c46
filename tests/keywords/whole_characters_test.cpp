// Spans and masks grown to whole characters where they cut a surrogate pair.
#include "keywords/whole_characters.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// H and L stand for the halves of U+1F600 (D83D DE00).
std::u16string P(std::string_view s) {
  std::u16string out;
  for (char c : s) out += c == 'H' ? char16_t{0xD83D} : c == 'L' ? char16_t{0xDE00} : static_cast<char16_t>(c);
  return out;
}

const std::u16string kText = P("aHLbHL");

TEST(WholeCharacters, WidenGrowsOnlyWherePairsAreCut) {
  struct Case {
    std::size_t start, length, wantStart, wantLength;
  } cases[] = {
      {0, 1, 0, 1},  // a
      {1, 1, 1, 2},  // the high half: grows to the pair
      {2, 1, 1, 2},  // the low half: grows back to the pair
      {2, 2, 1, 3},  // low half and b
      {1, 2, 1, 2},  // the whole pair: unchanged
      {3, 2, 3, 3},  // b and the last high half, at the text's end
      {5, 1, 4, 2},  // the last low half
      {0, 6, 0, 6},
      {6, 0, 6, 0},  // empty at the end
  };
  for (const Case& c : cases) {
    std::size_t start = c.start, length = c.length;
    WidenToCharacters(kText, start, length);
    EXPECT_EQ(start, c.wantStart) << c.start << "+" << c.length;
    EXPECT_EQ(length, c.wantLength) << c.start << "+" << c.length;
  }
  // Unpaired halves are characters of their own.
  std::size_t start = 1, length = 1;
  WidenToCharacters(P("aLHb"), start, length);
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(length, 1u);
}

TEST(WholeCharacters, MaskTakesTheOtherHalfOfACutPair) {
  struct Case {
    std::u16string masked, want;
  } cases[] = {
      {P("a*LbHL"), P("a**bHL")},
      {P("aH*bH*"), P("a**b**")},
      {P("*HL**L"), P("*HL***")},
      {kText, kText},
  };
  for (Case c : cases) {
    MaskWholeCharacters(kText, c.masked, u'*');
    EXPECT_EQ(c.masked, c.want);
  }
  std::u16string lone = P("*L");  // an unpaired low half is left alone
  MaskWholeCharacters(P("aL"), lone, u'*');
  EXPECT_EQ(lone, P("*L"));
}

}  // namespace
