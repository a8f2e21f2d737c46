// The normalising front end: each step alone and together, with the masks
// mapped back onto the original characters.
#include <gtest/gtest.h>

#include "keyword_test_util.h"
#include "keywords/normalized_match.h"

namespace {

// One row of the table: the settings and keywords to build a matcher from, and what it must give
// for the text. Both expected results are in the text's original characters, not the normalised
// ones.
struct NormalizeCase {
  const char* name;
  NormalizerSettings settings;
  std::vector<std::string> keywords;
  std::string text;
  std::string masked;                  // Replace with '*'
  std::vector<std::string> found;      // FindAll
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

// Sets all four switches, so no default leaks into a case meant to test one step; the filler set
// itself keeps its default.
NormalizerSettings Only(bool fold, bool width, bool traditional, bool fillers) {
  NormalizerSettings s;
  s.FoldCase = fold;
  s.FullWidth = width;
  s.Traditional = traditional;
  s.SkipFillers = fillers;
  return s;
}

// A mask covers everything from the first to the last matched original character, skipped fillers
// included: 坏, a dot, a zero-width space and 蛋 give four stars, while the 。 after them stays. A
// dot in a keyword remains a wildcard although a dot in the text is a filler, so a.c matches A B
// C.
const NormalizeCase kCases[] = {
    {"CaseFolding", Only(true, false, false, false), {"bad"}, "a BAD Bad", "a *** ***", {"BAD", "Bad"}},
    {"FullWidthLetters", Only(false, true, false, false), {"bad"}, "ｂａｄ!", "***!", {"ｂａｄ"}},
    {"FullWidthCapitalsNeedFolding", Only(true, true, false, false), {"bad"}, "ＢＡＤ", "***", {"ＢＡＤ"}},
    {"TraditionalToSimplified", Only(false, false, true, false), {"坏蛋"}, "你這壞蛋", "你這**", {"壞蛋"}},
    {"TraditionalKeywordToo", Only(false, false, true, false), {"壞蛋"}, "坏蛋", "**", {"坏蛋"}},
    {"SpaceBetween", Only(false, false, false, true), {"坏蛋"}, "坏 蛋", "***", {"坏 蛋"}},
    {"PunctuationAndZeroWidth", Only(false, false, false, true), {"坏蛋"}, "x坏.\u200b蛋。", "x****。", {"坏.\u200b蛋"}},
    {"FillersOutsideStayUnmasked", Only(false, false, false, true), {"ab"}, " -a-b- ", " -***- ", {"a-b"}},
    {"FillersInKeywordsAreDropped", Only(false, false, false, true), {"a b"}, "ab", "**", {"ab"}},
    {"EveryStepAtOnce", NormalizerSettings{}, {"bad", "坏蛋"}, "a Ｂ.A.D 壞 蛋!", "a ***** ***!", {"Ｂ.A.D", "壞 蛋"}},
    {"WildcardStaysAWildcard", NormalizerSettings{}, {"a.c", "b"}, "A B C", "*****", {"A B C", "B"}},
    {"AllStepsOffIsThePlainMatcher", Only(false, false, false, false), {"bad"}, "BAD ｂａｄ bad", "BAD ｂａｄ ***", {"bad"}},
};

class NormalizeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTable, MasksTheOriginalCharacters) {
  const NormalizeCase& c = GetParam();
  // The settings are fixed at construction, before the keywords are set, since keywords are
  // normalised too: 壞蛋 as a keyword must find 坏蛋.
  NormalizedMatch m(c.settings);
  std::vector<std::u16string> keys;
  for (const auto& k : c.keywords) keys.push_back(K(k));
  m.SetKeywords(keys);
  const std::u16string text = K(c.text);
  EXPECT_EQ(S(m.Replace(text)), c.masked);
  EXPECT_EQ(S(m.FindAll(text)), c.found);
  // The two short searches must agree with FindAll on whether there is a match at all.
  EXPECT_EQ(m.ContainsAny(text), !c.found.empty());
  EXPECT_EQ(m.FindFirst(text).has_value(), !c.found.empty());
}

// The case name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeTable, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(NormalizedMatch, WhitelistedWordsAreNeverMasked) {
  NormalizedMatch m;
  m.SetKeywords({u"蛋", u"bad"});
  m.SetWhitelist({u"蛋糕"});
  EXPECT_EQ(S(m.Replace(u"蛋糕和坏蛋 BAD")), "蛋糕和坏* ***");
  // The whitelist is matched on normalised text too, so a space inside the word does not expose 蛋.
  EXPECT_EQ(S(m.FindAll(u"蛋 糕")), std::vector<std::string>{});
  EXPECT_FALSE(m.ContainsAny(u"蛋糕"));
  // The first 蛋 belongs to the whitelisted word, so the hit is the last character.
  EXPECT_EQ(m.FindFirst(u"蛋糕蛋"), std::u16string(u"蛋"));
  // The reverse mask hides what is neither a hit nor whitelisted, here 和坏.
  EXPECT_EQ(S(m.Replace_Reverse(u"蛋糕和坏蛋")), "蛋糕**蛋");
}

// Nothing is left of !! once fillers are dropped. The reported index counts from 0, so the second
// keyword is 1.
TEST(NormalizedMatch, AKeywordOfFillersOnlyIsRefusedWithItsIndex) {
  NormalizedMatch m;
  try {
    m.SetKeywords({u"ok", u"!!"});
    FAIL() << "accepted";
  } catch (const KeywordUnusableError& e) {
    EXPECT_EQ(e.PatternIndex, 1u);
  }
}

TEST(NormalizedMatch, ACustomFillerSetReplacesTheDefault) {
  NormalizerSettings s;
  s.Fillers = u"~";
  NormalizedMatch m(s);
  m.SetKeywords({u"ab"});
  // The space is no longer a filler, so a b stays unmasked while a~b is matched across the tilde.
  EXPECT_EQ(S(m.Replace(u"a~b a b")), "*** a b");
}

}  // namespace
