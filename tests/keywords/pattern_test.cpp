// Keyword pattern language: which keywords are parsed, what they expand to,
// and the exact error texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "keyword_test_util.h"

namespace {

struct ExpandCase {
  const char* pattern;
  std::vector<std::string> expanded;  // ~ is the wildcard
};

class Expand : public ::testing::TestWithParam<ExpandCase> {};

// The pattern is the case's name; test names allow only letters, digits and
// '_', so each other character is spelled as a word: "a(b|c)d?" names
// a_Open_b_Or_c_Close_d_Opt.
std::string PatternName(const ::testing::TestParamInfo<ExpandCase>& info) {
  static const std::map<char, std::string> kSpelled = {
      {'(', "Open"}, {')', "Close"}, {'|', "Or"},    {'?', "Opt"},   {'.', "Any"},
      {'[', "Set"},  {']', "End"},   {'\\', "Esc"}, {'{', "Brace"}, {'}', "Unbrace"}};
  std::string name;
  bool inLiteral = false;
  for (char ch : std::string_view(info.param.pattern)) {
    const bool literal = std::isalnum(static_cast<unsigned char>(ch)) != 0;
    if (!name.empty() && !(literal && inLiteral)) name += '_';
    inLiteral = literal;
    if (literal) {
      name += ch;
    } else if (auto it = kSpelled.find(ch); it != kSpelled.end()) {
      name += it->second;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(ch));
      name += hex;
    }
  }
  return name.empty() ? "Empty" : name;
}

TEST_P(Expand, GivesKeywordsInOrder) {
  const ExpandCase& c = GetParam();
  EXPECT_EQ(S(BaseMatch::ExpandKeyword(K(c.pattern))), c.expanded) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Expand,
    ::testing::Values(
        // Worked examples.
        ExpandCase{"a(b|c)d?", {"ab", "abd", "ac", "acd"}}, ExpandCase{"[xy]?z", {"z", "xz", "yz"}},
        ExpandCase{"a.b", {"a~b"}}, ExpandCase{".?ab", {"ab", "~ab"}}, ExpandCase{"(a|a)b", {"ab"}},
        ExpandCase{"\\(x\\)", {"(x)"}}, ExpandCase{"a??", {"?", "a?"}}, ExpandCase{"x[]y", {}},
        // Never parsed: none of ( . ? [ \ in them.
        ExpandCase{"a|b", {"a|b"}}, ExpandCase{"x)", {"x)"}}, ExpandCase{"{0}", {"{0}"}},
        ExpandCase{"a]|)b", {"a]|)b"}},
        // Braces stay ordinary; an escaped brace before a group.
        ExpandCase{"a{b.", {"a{b~"}}, ExpandCase{"\\{(x|y)", {"{x", "{y"}},
        ExpandCase{"ab?", {"a", "ab"}}, ExpandCase{"a?", {"", "a"}},
        // Inside a group only \ | ) are special; inside a class only \ ].
        ExpandCase{"(a.|b)c", {"a.c", "bc"}}, ExpandCase{"[.?]", {".", "?"}}, ExpandCase{"(a(b)", {"a(b"}},
        ExpandCase{"[a|b]", {"a", "|", "b"}}, ExpandCase{"(a\\)|b)", {"a)", "b"}}, ExpandCase{"[\\]x]", {"]", "x"}},
        ExpandCase{"(|a)b", {"b", "ab"}}, ExpandCase{"(a|)?", {"", "a"}},
        ExpandCase{"[]?x", {"x"}}, ExpandCase{"[]x", {}},
        ExpandCase{"\\.?", {"", "."}}, ExpandCase{"\\.", {"."}}, ExpandCase{"a\\?", {"a?"}},
        // A ? with nothing before it is literal; outside groups ) ] | are literal.
        ExpandCase{"?a", {"?a"}}, ExpandCase{"??", {"", "?"}}, ExpandCase{"a)?b.", {"ab~", "a)b~"}},
        ExpandCase{"..", {"~~"}}, ExpandCase{".", {"~"}},
        // Parameter 0 outermost; repeats dropped keeping the first.
        ExpandCase{"(a|b)(c|d)", {"ac", "ad", "bc", "bd"}}, ExpandCase{"(a|ab)(b|)", {"ab", "a", "abb"}},
        ExpandCase{"[ab][ab]?", {"a", "aa", "ab", "b", "ba", "bb"}}),
    PatternName);

TEST(HasMatch, OnlyParenPeriodQuestionBracketBackslashMakeAPattern) {
  for (const char* yes : {"(", ".", "?", "[", "\\", "ab.cd"}) EXPECT_TRUE(InspectMatch::HasMatch(K(yes))) << yes;
  for (const char* no : {"", "ab", ")", "]", "|", "{}", "中文"}) EXPECT_FALSE(InspectMatch::HasMatch(K(no))) << no;
}

TEST(PatternError, MessagesQuoteThePatternWhole) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"(ab", "【(ab】出错了，最后一位不为)"},
      {"[ab", "【[ab】出错了，最后一位不为]"},
      {"ab\\", "【ab\\】出错了，最后一位为\\"},
      {"(ab\\", "【(ab\\】出错了，最后一位不为)"},  // the backslash is inside the open group
      {"[ab\\", "【[ab\\】出错了，最后一位不为]"},
      {"x(a|b", "【x(a|b】出错了，最后一位不为)"},
      {"中(文", "【中(文】出错了，最后一位不为)"},
  };
  for (const Case& c : cases) {
    try {
      (void)BaseMatch::ExpandKeyword(K(c.pattern));
      ADD_FAILURE() << c.pattern << " expanded";
    } catch (const KeywordPatternError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(S(e.Pattern), c.pattern);
    }
  }
}

TEST(PatternError, ReachesSetKeywordsCaller) {
  StringMatchEx m;
  EXPECT_THROW(m.SetKeywords(Keys({"ok", "[ab"})), KeywordPatternError);
  EXPECT_FALSE(m.IsBuilt());
}

TEST(Expand, ManyOneAlternativeGroupsDoNotExhaustTheStack) {
  std::string pattern;
  for (int i = 0; i < 100000; ++i) pattern += "(a)";
  auto expanded = BaseMatch::ExpandKeyword(K(pattern));
  ASSERT_EQ(expanded.size(), 1u);
  EXPECT_EQ(expanded[0].size(), 100000u);
}

}  // namespace
