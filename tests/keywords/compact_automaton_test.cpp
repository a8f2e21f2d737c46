// The compact automaton's arrays, the character numbering, and IntDictionary.
#include <gtest/gtest.h>

#include <random>

#include "keyword_test_util.h"
#include "keywords/int_dictionary.h"

namespace {

// Flattens node k's row to key, value, key, value, so {1, 2} means that character number 1 leads
// to node 2. A row without entries gives an empty vector.
std::vector<int> Row(const InspectMatch& m, int k) {
  std::vector<int> out;
  const IntDictionary d = m.NextIndex(k);
  for (std::size_t i = 0; i < d.Keys().size(); ++i) {
    out.push_back(d.Keys()[i]);
    out.push_back(d.Values()[i]);
  }
  return out;
}

// Node 1 is a, 2 is ab, 3 is a plus any character, and 4 is a.c reached through 3. Node 5 is the
// same match reached through 2: without it, the text abc would lose a.c once b had led to node 2.
TEST(CompactAutomaton, WorkedExampleArrays) {
  InspectMatch m;
  m.SetKeywords(Keys({"ab", "a.c"}));
  ASSERT_EQ(m._dict.size(), 65536u);
  // c stands on two nodes, a and b on one each, so the ranking is c, a, b. Placing c, then a
  // behind it, then b in front gives the sequence b c a, numbered from 1.
  EXPECT_EQ(m._dict[u'b'], 1);
  EXPECT_EQ(m._dict[u'c'], 2);
  EXPECT_EQ(m._dict[u'a'], 3);
  // Number 0 is shared by the wildcard character and by characters that occur in no keyword.
  EXPECT_EQ(m._dict[u'\0'], 0);
  EXPECT_EQ(m._dict[u'x'], 0);
  ASSERT_EQ(m._firstIndex.size(), 65536u);
  // The table is indexed by character number, not by character: a has number 3, so only slot 3
  // leads to node 1.
  for (std::size_t t = 0; t < 65536; ++t) EXPECT_EQ(m._firstIndex[t], t == 3 ? 1 : 0) << t;
  ASSERT_EQ(m.NodeCount(), 6);
  EXPECT_EQ(Row(m, 0), std::vector<int>{});
  EXPECT_EQ(Row(m, 1), (std::vector<int>{1, 2}));
  EXPECT_EQ(Row(m, 2), (std::vector<int>{2, 5}));
  EXPECT_EQ(Row(m, 3), (std::vector<int>{2, 4}));
  EXPECT_EQ(Row(m, 4), std::vector<int>{});
  EXPECT_EQ(Row(m, 5), std::vector<int>{});
  // 0 means no wildcard transition, so only node 1 has one, to node 3.
  EXPECT_EQ(m._wildcard, (std::vector<std::int32_t>{0, 3, 0, 0, 0, 0}));
  // Node k owns the entries of _resultIndex from _end[k] up to, but not including, _end[k + 1],
  // hence one more element than nodes. Node 5 has 2 to 3, one entry naming keyword 1; node 3 has 1
  // to 1, so none.
  EXPECT_EQ(m._end, (std::vector<std::int32_t>{0, 0, 0, 1, 1, 2, 3}));
  EXPECT_EQ(m._resultIndex, (std::vector<std::int32_t>{0, 1, 1}));
  EXPECT_EQ(m.MatchKeywords(), Keys({"ab", "a.c"}));
}

TEST(CompactAutomaton, NoWildcardMeansNoWildcardTransitionAndAnEmptyRootRow) {
  InspectMatch m;
  m.SetKeywords(Keys({"he", "she", "his", "hers"}));
  for (int w : m._wildcard) EXPECT_EQ(w, 0);
  // Steps out of the root are held in _firstIndex, so row 0 stays empty although h and s both
  // start keywords.
  EXPECT_EQ(Row(m, 0), std::vector<int>{});
  EXPECT_NE(m._firstIndex[m._dict[u'h']], 0);
  EXPECT_NE(m._firstIndex[m._dict[u's']], 0);
  EXPECT_EQ(m._firstIndex[0], 0);
}

// Counts are taken over trie nodes, not over the keyword list. In xy and yy, y is on three nodes
// and x on one, so y gets number 1.
TEST(CompactAutomaton, NumbersCharactersByCountAlternatingFrontAndBack) {
  struct Case {
    std::vector<std::u16string> keywords;
    std::vector<std::pair<char16_t, int>> numbers;
  };
  const Case cases[] = {
      // Node characters a b c d e counted 5 4 3 2 1: sequence e c a b d.
      {Keys({"aaaaa", "bbbb", "ccc", "dd", "e"}), {{u'e', 1}, {u'c', 2}, {u'a', 3}, {u'b', 4}, {u'd', 5}}},
      {Keys({"zzz"}), {{u'z', 1}}},
      // Two characters: the more frequent first.
      {Keys({"xy", "yy"}), {{u'y', 1}, {u'x', 2}}},
      // Ties keep breadth-first first appearance: q (depth 1) before p (depth 2).
      {Keys({"qp"}), {{u'q', 1}, {u'p', 2}}},
  };
  for (const Case& c : cases) {
    InspectMatch m;
    m.SetKeywords(c.keywords);
    for (auto [ch, number] : c.numbers) EXPECT_EQ(m._dict[ch], number) << S(std::u16string(1, ch));
  }
}

// A build keeps each row as what it adds to an earlier one and a load reads
// the file's rows in place; the rows both give back, and so the files they
// save, must be the same exactly.
TEST(CompactAutomaton, LoadedRowsAndTheirSaveAreTheBuiltOnes) {
  std::mt19937 rng(11);
  std::vector<std::u16string> dictionary;  // long rows, deep default chains
  for (int i = 0; i < 3000; ++i) {
    std::u16string w;
    for (int k = 0, len = 1 + static_cast<int>(rng() % 6); k < len; ++k) w += static_cast<char16_t>(u'a' + rng() % 20);
    dictionary.push_back(w);
  }
  // In the second case each node of the 300-letter run falls back to the one before it, and from
  // depth 2 on they all inherit the b step to aab.
  const std::pair<const char*, std::vector<std::u16string>> cases[] = {
      {"dictionary", dictionary},
      {"chain longer than the cap", {std::u16string(300, u'a'), K("ab"), K("aab")}},
      {"wildcards", Keys({"ab", "a.c", ".b", "x(y|z)?"})},
      {"one character", Keys({"x"})},
  };
  for (const auto& [name, keywords] : cases) {
    InspectMatch built;
    built.SetKeywords(keywords);
    const std::string file = built.SaveToString();
    InspectMatch loaded;
    loaded.LoadFromString(file);
    // The counts must agree first, because the loop below uses the built matcher's node numbers to
    // index the loaded one.
    ASSERT_EQ(loaded.NodeCount(), built.NodeCount()) << name;
    for (int k = 0; k < built.NodeCount(); ++k) ASSERT_EQ(Row(loaded, k), Row(built, k)) << name << " node " << k;
    EXPECT_TRUE(loaded.SaveToString() == file) << name;
  }
}

TEST(IntDictionary, ProbesFirstLastThenBisects) {
  const IntDictionary d({3, 7, 9}, {30, 70, 90});
  EXPECT_EQ(d.Last(), 2);
  std::int32_t v = -1;
  EXPECT_TRUE(d.TryGetValue(7, v));
  EXPECT_EQ(v, 70);
  EXPECT_TRUE(d.TryGetValue(3, v));
  EXPECT_EQ(v, 30);
  EXPECT_TRUE(d.TryGetValue(9, v));
  EXPECT_EQ(v, 90);
  for (std::uint16_t miss : std::initializer_list<std::uint16_t>{2, 8, 10, 0, 65535}) {
    // Preset to a nonzero value, so the check after the call shows that a miss writes 0.
    v = -1;
    EXPECT_FALSE(d.TryGetValue(miss, v)) << miss;
    EXPECT_EQ(v, 0);
  }
}

TEST(IntDictionary, SingleAndEmptyAndFromMap) {
  const IntDictionary one({5}, {50});
  std::int32_t v = 0;
  EXPECT_TRUE(one.TryGetValue(5, v));
  EXPECT_EQ(v, 50);
  EXPECT_FALSE(one.TryGetValue(4, v));
  EXPECT_FALSE(one.TryGetValue(6, v));
  const IntDictionary empty;
  // Last is the index of the final key, not a count, so an empty row gives -1 and a lookup there
  // must miss.
  EXPECT_EQ(empty.Last(), -1);
  EXPECT_FALSE(empty.TryGetValue(0, v));

  // The map sorts its keys, so the row is ascending as bisection needs, and each value moves with
  // its key.
  const IntDictionary fromMap(std::map<std::uint16_t, std::int32_t>{{9, 1}, {2, 3}, {5, 4}});
  EXPECT_EQ(fromMap.Keys(), (std::vector<std::uint16_t>{2, 5, 9}));
  EXPECT_EQ(fromMap.Values(), (std::vector<std::int32_t>{3, 4, 1}));
  EXPECT_EQ(fromMap.Last(), 2);
}

TEST(IntDictionary, EveryKeyOfALongRowIsFoundAndNoOther) {
  std::vector<std::uint16_t> keys;
  std::vector<std::int32_t> values;
  // Keys run 4, 7, 10 up to 397, so the loop below also tries values before the first key, in
  // every gap and past the last.
  for (std::uint16_t k = 4; k < 400; k += 3) {
    keys.push_back(k);
    values.push_back(k * 10);
  }
  const IntDictionary d(keys, values);
  for (std::uint16_t k = 0; k < 410; ++k) {
    std::int32_t v = 0;
    const bool in = k >= 4 && k < 400 && (k - 4) % 3 == 0;
    EXPECT_EQ(d.TryGetValue(k, v), in) << k;
    EXPECT_EQ(v, in ? k * 10 : 0);
  }
}

}  // namespace
