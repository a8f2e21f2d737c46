// Word files as the tools read them, and the English reading of a pattern error.
#include "keywords/word_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "keywords/string_match_ex.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the system temp path; the random number in its name keeps
// test processes running side by side from removing each other's files.
class WordListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("word-list-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Write(const std::string& data) {
    const fs::path p = m_dir / "words.txt";
    // Binary mode keeps the \r\n and raw bytes as given. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before a test opens the path.
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  fs::path m_dir;
};

TEST_F(WordListTest, ReadsPatternsWithTheirLines) {
  const std::string path = Write("\xEF\xBB\xBF" "ab\r\n\n a b \n\xE4\xB8\xAD?\n\nlast");
  const WordList w = WordList::Read(path);
  EXPECT_EQ(w.Patterns, (std::vector<std::u16string>{u"ab", u" a b ", u"\u4E2D?", u"last"}));
  EXPECT_EQ(w.Lines, (std::vector<int>{1, 3, 4, 6}));
  EXPECT_EQ(w.Where(2), path + ":4: ");
  EXPECT_EQ(w.WhereIs(u"last"), path + ":6: ");
  EXPECT_EQ(w.WhereIs(u"none"), path + ": ");
  EXPECT_TRUE(WordList::LooksLikeText(path));
}

TEST_F(WordListTest, RefusesWhatIsNotAWordList) {
  StringMatchEx m;
  m.SetKeywords({u"ab"});
  std::ostringstream automaton;
  m.Save(automaton);
  struct Case {
    std::string data, message;
  } cases[] = {
      {std::string("ok\nab\0c\n", 8), ":2: NUL byte at byte 2"},
      {"ok\n\n\xE4\xB8\n", ":3: invalid UTF-8 at byte 0"},
      {automaton.str(), ":1: NUL byte"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.data);
    try {
      (void)WordList::Read(path);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const WordListError& e) {
      EXPECT_NE(std::string(e.what()).find(path + c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("read with -a FILE"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(WordList::LooksLikeText(path)) << c.message;
  }
  EXPECT_THROW((void)WordList::Read((m_dir / "missing.txt").string()), WordListError);
}

TEST(ExplainPatternError, CountsCharactersNotUnits) {
  struct Case {
    // U+1F600 takes two UTF-16 units, so the "(" after it is unit 2 counted from 0 but character 2
    // counted from 1. In the last case the backslash is unit 4 and character 3, which tells the
    // two counts apart.
    std::u16string pattern;
    std::string tail;
  } cases[] = {
      {u"\U0001F600(ab", ": unclosed group: the \"(\" at character 2 has no closing \")\""},
      {u"x[ab", ": unclosed class: the \"[\" at character 2"},
      {u"\U0001F600\U0001F600\\", ": the pattern ends in a lone \"\\\" at character 3"},
  };
  for (const Case& c : cases) {
    try {
      (void)BaseMatch::ExpandKeyword(c.pattern);
      ADD_FAILURE() << "no error";
    } catch (const KeywordPatternError& e) {
      const std::string text = ExplainPatternError(e);
      EXPECT_TRUE(text.starts_with(e.what())) << text;
      EXPECT_NE(text.find(c.tail), std::string::npos) << text;
    }
  }
}

}  // namespace
