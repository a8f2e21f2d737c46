// The tag patterns over UTF-16: code-unit positions, the single-line option,
// greedy and lazy groups, compile errors with their offset.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "richtext/tag_regex.h"

TEST(TagRegex, PositionsAreCodeUnitsAndDotTakesLineFeeds) {
  const TagRegex regex(u"<a=(.+?)/>");
  // U+1F600 is two code units; the line feed is inside the lazy group.
  const std::u16string text = u"\U0001F600x<a=1\n2/><a=3/>";
  const auto matches = regex.Matches(text);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].Start, 3u);
  EXPECT_EQ(matches[0].Group(1), u"1\n2");
  EXPECT_EQ(matches[1].Start, matches[0].End) << "matches follow one another without overlap";
  EXPECT_EQ(matches[1].Group(1), u"3");
}

TEST(TagRegex, UnpairedSurrogatesAreOrdinaryUnits) {
  const TagRegex regex(u"<(.)>");
  const std::u16string text{u'<', char16_t(0xD800), u'>'};
  auto m = regex.Find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(1).size(), 1u);
}

TEST(TagRegex, FindStartsWhereAsked) {
  const TagRegex regex(u"b");
  EXPECT_EQ(regex.Find(u"abab", 2)->Start, 3u);
  EXPECT_FALSE(regex.Find(u"abab", 4));
  EXPECT_FALSE(regex.Find(u"abab", 9));
}

TEST(TagRegex, BadPatternNamesItsOffset) {
  try {
    TagRegex bad(u"ab(c");
    FAIL() << "compiled";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("ab(c"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos) << e.what();
  }
}
