// The fast scan (derived double-array tables) against the plain algorithm
// over the stored arrays, on random keyword sets with wildcards, optional
// items and groups, on random texts; and on automata loaded from randomly
// altered files that still pass the load checks.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "keyword_test_util.h"

namespace {

// A small alphabet makes branches, failures and spreads collide often; 'x'
// and '中' occur in no keyword, so they reset the scan.
const std::u16string kKeywordChars = u"abcde国";
const std::u16string kTextChars = u"abcdeabcde国x中";

std::u16string RandomPattern(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(1, 5);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kKeywordChars.size()) - 1);
  std::uniform_int_distribution<int> kind(0, 99);
  std::u16string p;
  const int n = len(rng);
  for (int i = 0; i < n; ++i) {
    const int k = kind(rng);
    if (k < 15) {
      p += u'.';
    } else if (k < 20) {
      p += u'(';
      p += kKeywordChars[pick(rng)];
      p += u'|';
      p += kKeywordChars[pick(rng)];
      p += kKeywordChars[pick(rng)];
      p += u')';
    } else if (k < 24) {
      p += u'[';
      p += kKeywordChars[pick(rng)];
      p += kKeywordChars[pick(rng)];
      p += u']';
    } else {
      p += kKeywordChars[pick(rng)];
    }
    if (kind(rng) < 12) p += u'?';
  }
  return p;
}

std::u16string RandomText(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(0, 30);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kTextChars.size()) - 1);
  std::u16string t;
  const int n = len(rng);
  for (int i = 0; i < n; ++i) t += kTextChars[pick(rng)];
  return t;
}

// Builds a matcher from random patterns; false when the set is rejected (an
// empty or all-wildcard expansion), which is fine but not compared.
bool RandomMatcher(std::mt19937& rng, InspectMatch& m) {
  std::uniform_int_distribution<int> count(1, 8);
  std::vector<std::u16string> patterns;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) patterns.push_back(RandomPattern(rng));
  try {
    m.SetKeywords(patterns);
    return true;
  } catch (const std::out_of_range&) {
    return false;
  }
}

// Compares all five searches; returns the number of texts that differed.
int Compare(const InspectMatch& m, std::mt19937& rng, int texts) {
  const ReferenceMatch ref(m);
  int differences = 0;
  for (int i = 0; i < texts; ++i) {
    const std::u16string t = RandomText(rng);
    const bool same = m.FindFirst(t) == ref.FindFirst(t) && m.FindAll(t) == ref.FindAll(t) &&
                      m.ContainsAny(t) == ref.ContainsAny(t) && m.Replace(t) == ref.Replace(t) &&
                      m.Replace_Reverse(t, u'#') == ref.Replace_Reverse(t, u'#');
    if (!same) {
      ++differences;
      if (differences <= 3) {
        std::string keys;
        for (const auto& k : m.MatchKeywords()) keys += S(k) + " ";
        ADD_FAILURE() << "keywords: " << keys << " text: " << S(t) << "\n fast FindAll: "
                      << ::testing::PrintToString(S(m.FindAll(t)))
                      << "\n plain FindAll: " << ::testing::PrintToString(S(ref.FindAll(t)));
      }
    }
  }
  return differences;
}

// The build inherits rows from failure targets instead of walking every
// chain; the arrays must be exactly the walk's.
TEST(Differential, BuildGivesTheArraysOfTheFullChainWalk) {
  std::mt19937 rng(7);
  int sets = 0;
  for (int round = 0; round < 150; ++round) {
    InspectMatch m;
    if (!RandomMatcher(rng, m)) continue;
    ++sets;
    std::vector<std::u16string> expanded;
    for (const auto& p : m.MatchKeywords())
      for (auto& k : InspectMatch::ExpandKeyword(p)) expanded.push_back(std::move(k));
    ASSERT_EQ(m.Built(), InspectMatch::ReferenceBuild(expanded, m._dict)) << "set " << round;
  }
  EXPECT_GT(sets, 75);
}

TEST(Differential, FastScanEqualsPlainAlgorithmOnRandomKeywordSets) {
  std::mt19937 rng(20240611);
  int sets = 0;
  int differences = 0;
  for (int round = 0; round < 600; ++round) {
    InspectMatch m;
    if (!RandomMatcher(rng, m)) continue;
    ++sets;
    differences += Compare(m, rng, 40);
  }
  EXPECT_GT(sets, 300);
  EXPECT_EQ(differences, 0);
}

// A few thousand words over a few hundred characters: long rows, deep
// default chains and a crowded double array, as a real dictionary gives.
TEST(Differential, LargeKeywordSetEqualsPlainAlgorithm) {
  std::mt19937 rng(31337);
  auto ch = [&] { return static_cast<char16_t>(0x4E00 + rng() % 300); };
  std::vector<std::u16string> patterns;
  for (int i = 0; i < 4000; ++i) {
    std::u16string w;
    const int len = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < len; ++k) w += ch();
    if (i % 97 == 0 && len > 1) w[1 + rng() % (len - 1)] = u'.';  // a few wildcards
    patterns.push_back(w);
  }
  InspectMatch m;
  m.SetKeywords(patterns);
  {
    std::vector<std::u16string> expanded;
    for (const auto& p : patterns)
      for (auto& k : InspectMatch::ExpandKeyword(p)) expanded.push_back(std::move(k));
    EXPECT_TRUE(m.Built() == InspectMatch::ReferenceBuild(expanded, m._dict));  // long rows, deep chains
  }
  InspectMatch loaded;
  loaded.LoadFromString(m.SaveToString());
  const ReferenceMatch ref(m);
  for (int round = 0; round < 12; ++round) {
    std::u16string text;
    for (int k = 0; k < 3000; ++k) text += rng() % 40 ? ch() : u'x';
    const auto all = ref.FindAll(text);
    EXPECT_GT(all.size(), 100u);
    EXPECT_EQ(m.FindAll(text), all);
    EXPECT_EQ(loaded.FindAll(text), all);
    EXPECT_EQ(m.Replace(text), ref.Replace(text));
    EXPECT_EQ(m.Replace_Reverse(text), ref.Replace_Reverse(text));
    EXPECT_EQ(m.FindFirst(text.substr(round * 50)), ref.FindFirst(text.substr(round * 50)));
    EXPECT_EQ(m.ContainsAny(text.substr(0, round)), ref.ContainsAny(text.substr(0, round)));
  }
}

TEST(Differential, LoadedAutomatonSearchesLikeTheBuiltOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 100; ++round) {
    InspectMatch built;
    if (!RandomMatcher(rng, built)) continue;
    InspectMatch loaded;
    loaded.LoadFromString(built.SaveToString());
    for (int i = 0; i < 20; ++i) {
      const std::u16string t = RandomText(rng);
      ASSERT_EQ(loaded.FindAll(t), built.FindAll(t));
      ASSERT_EQ(loaded.Replace(t), built.Replace(t));
      ASSERT_EQ(loaded.FindFirst(t), built.FindFirst(t));
    }
  }
}

// Writes arrays in the file form, so that tests can hand Load automata that
// no build produces.
struct Arrays {
  std::vector<std::u16string> patterns;
  std::vector<std::int32_t> length, index, firstIndex, wildcard, end, resultIndex;
  std::vector<std::uint16_t> dict;
  std::vector<std::vector<std::uint16_t>> keys;
  std::vector<std::vector<std::int32_t>> values;

  explicit Arrays(const InspectMatch& m)
      : patterns(m.MatchKeywords()),
        length(m._keywordLength.begin(), m._keywordLength.end()),
        index(m._keywordIndex.begin(), m._keywordIndex.end()),
        firstIndex(m._firstIndex),
        wildcard(m._wildcard),
        end(m._end),
        resultIndex(m._resultIndex),
        dict(m._dict) {
    for (int k = 0; k < m.NodeCount(); ++k) {
      keys.push_back(m.NextIndex(k).Keys());
      values.push_back(m.NextIndex(k).Values());
    }
  }

  std::string File() const {
    std::ostringstream out;
    auto i32 = [&](std::int32_t v) {
      for (int b = 0; b < 4; ++b) out.put(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
    };
    auto block32 = [&](const std::vector<std::int32_t>& v) {
      i32(static_cast<std::int32_t>(4 * v.size()));
      for (std::int32_t x : v) i32(x);
    };
    auto block16 = [&](const std::vector<std::uint16_t>& v) {
      i32(static_cast<std::int32_t>(2 * v.size()));
      for (std::uint16_t x : v) {
        out.put(static_cast<char>(x & 0xFF));
        out.put(static_cast<char>(x >> 8));
      }
    };
    i32(static_cast<std::int32_t>(patterns.size()));
    for (const auto& p : patterns) {
      const std::string u = Utf16ToUtf8(p);
      out.put(static_cast<char>(u.size()));  // test patterns are short
      out << u;
    }
    block32(length);
    block32(index);
    block16(dict);
    block32(firstIndex);
    block32(wildcard);
    block32(end);
    block32(resultIndex);
    i32(static_cast<std::int32_t>(keys.size()));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      block16(keys[k]);
      block32(values[k]);
    }
    return out.str();
  }
};

// Gives the fields a search reads odd but valid values (transitions to the
// root, results and a wildcard at the root, wildcard loops, renumbered
// characters); whatever the automaton, the fast scan must search like the
// plain algorithm and never read outside an array (the sanitizer build).
TEST(Differential, OddButValidAutomataSearchLikeThePlainAlgorithm) {
  std::mt19937 rng(99);
  int differences = 0;
  int rounds = 0;
  for (int round = 0; round < 400; ++round) {
    InspectMatch built;
    if (!RandomMatcher(rng, built)) continue;
    ++rounds;
    Arrays a(built);
    const auto nodes = static_cast<std::uint32_t>(a.wildcard.size());
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0:
          a.wildcard[rng() % nodes] = static_cast<std::int32_t>(rng() % nodes);
          break;
        case 1: {
          const std::size_t k = rng() % nodes;
          if (!a.values[k].empty()) a.values[k][rng() % a.values[k].size()] = static_cast<std::int32_t>(rng() % nodes);
          break;
        }
        case 2:
          if (!a.resultIndex.empty())
            a.resultIndex[rng() % a.resultIndex.size()] = static_cast<std::int32_t>(rng() % a.length.size());
          else
            a.resultIndex.push_back(0), a.end.back() = 1;
          break;
        case 3: {  // give node 0 (or another) one more result
          const std::size_t k = rng() % 2 ? 0 : rng() % nodes;
          a.resultIndex.insert(a.resultIndex.begin() + a.end[k], static_cast<std::int32_t>(rng() % a.length.size()));
          for (std::size_t j = k + 1; j < a.end.size(); ++j) ++a.end[j];
          break;
        }
        default:
          a.dict[kTextChars[rng() % kTextChars.size()]] = static_cast<std::uint16_t>(rng() % 8);
          break;
      }
    }
    InspectMatch m;
    m.LoadFromString(a.File());
    differences += Compare(m, rng, 20);
  }
  EXPECT_GT(rounds, 200);
  EXPECT_EQ(differences, 0);
}

// Random byte damage after _firstIndex: most such files are rejected; the
// rest must still search like the plain algorithm.
TEST(Differential, DamagedFilesAreRejectedOrSearchLikeThePlainAlgorithm) {
  std::mt19937 rng(5);
  int loadedCount = 0;
  int rejected = 0;
  int differences = 0;
  for (int round = 0; round < 300; ++round) {
    InspectMatch built;
    if (!RandomMatcher(rng, built)) continue;
    std::string file = built.SaveToString();
    std::size_t tail = 4;
    for (const auto& p : built.MatchKeywords()) tail += 1 + Utf16ToUtf8(p).size();
    tail += 2 * (4 + 4 * built._keywordLength.size()) + 4 + 131072 + 4 + 262144;
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < n; ++e) file[tail + rng() % (file.size() - tail)] = static_cast<char>(rng() % 7);
    InspectMatch m;
    try {
      m.LoadFromString(file);
    } catch (const AutomatonFileError&) {
      ++rejected;
      continue;
    }
    ++loadedCount;
    differences += Compare(m, rng, 20);
  }
  EXPECT_GT(loadedCount, 10);
  EXPECT_GT(rejected, 100);
  EXPECT_EQ(differences, 0);
}

}  // namespace
