// The five searches: worked cases, probe order, first-result rules, and an
// unbuilt matcher.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "keyword_test_util.h"

namespace {

// Converts the answer to UTF-8 so that failures print readably, and keeps "nothing found" distinct
// from an empty string.
std::optional<std::string> First(const StringMatchEx& m, const char* text) {
  auto r = m.FindFirst(K(text));
  return r ? std::optional<std::string>(S(*r)) : std::nullopt;
}
std::vector<std::string> All(const StringMatchEx& m, const char* text) { return S(m.FindAll(K(text))); }
std::string Mask(const StringMatchEx& m, const char* text, char16_t c = u'*') { return S(m.Replace(K(text), c)); }
std::string Reverse(const StringMatchEx& m, const char* text, char16_t c = u'*') {
  return S(m.Replace_Reverse(K(text), c));
}

// The patterns go through SetKeywords, so a period here is a wildcard and not a literal character.
StringMatchEx Matcher(std::initializer_list<std::string_view> keywords) {
  StringMatchEx m;
  m.SetKeywords(Keys(keywords));
  return m;
}

using Strings = std::vector<std::string>;

// At the end of "xabc" both ab and abc have been masked, which gives x***x. In "acc" the first c
// is known to the matcher but has no transition from a, so only the wildcard can take it.
TEST(StringMatch, WorkedExampleAutomaton) {
  const StringMatchEx m = Matcher({"ab", "a.c"});
  EXPECT_EQ(First(m, "xabc"), "ab");
  EXPECT_EQ(All(m, "abc"), (Strings{"ab", "abc"}));  // a.c spread over the branch ab
  EXPECT_EQ(First(m, "acc"), "acc");                 // the probe from a~ takes c
  EXPECT_EQ(First(m, "axc"), std::nullopt);          // x has no number: reset
  EXPECT_EQ(Mask(m, "xabcx"), "x***x");
  EXPECT_FALSE(m.ContainsAny(K("zzz")));
  EXPECT_TRUE(m.ContainsAny(K("zabz")));
}

// The wildcard counts in the length, so .b has length 2. In "b" it ends at index 0 and would start
// at -1, which four of the searches refuse. In "bb" the second b ends at 1 and starts at 0.
TEST(StringMatch, LeadingWildcardMustStartInsideTheTextExceptForContainsAny) {
  const StringMatchEx m = Matcher({".b"});
  EXPECT_EQ(First(m, "b"), std::nullopt);
  EXPECT_TRUE(m.ContainsAny(K("b")));
  EXPECT_EQ(First(m, "xb"), "xb");  // x occurs in no keyword but is inside the occurrence
  EXPECT_EQ(All(m, "bb"), (Strings{"bb"}));
  EXPECT_EQ(Mask(m, "b"), "b");
}

TEST(StringMatch, TrailingWildcardNeedsAnotherKeywordToContinueTheBranch) {
  // Here c continues the branch towards abcd, and the wildcard's result was spread onto that node,
  // so abc is reported there.
  EXPECT_EQ(All(Matcher({"ab.", "abcd"}), "abc"), (Strings{"abc"}));
  // Alone, the probe from ab~ would have to report at the node it starts from.
  const StringMatchEx alone = Matcher({"ab.", "z"});
  // z is a keyword so that it has a number and does not reset the search. The probe after ab then
  // starts at the end of the text and reports nothing, while z is found by the restart.
  EXPECT_EQ(All(alone, "abz"), (Strings{"z"}));
  // c occurs in no keyword, so it resets the search before the wildcard is considered.
  EXPECT_FALSE(Matcher({"ab."}).ContainsAny(K("abc")));
}

// d is both the character the wildcard takes and a keyword of its own. The probe started at d runs
// on to c and reports adc before the main scan reports d.
TEST(StringMatch, ProbeFindingsComeBeforeThoseEndingWhereItStarted) {
  const StringMatchEx m = Matcher({"a.c", "d"});
  EXPECT_EQ(All(m, "adc"), (Strings{"adc", "d"}));
  EXPECT_EQ(First(m, "adc"), "adc");
  EXPECT_EQ(Mask(m, "adc"), "***");
  EXPECT_TRUE(m.ContainsAny(K("adc")));
}

// b and c are keywords so that they have numbers; otherwise they would reset the search instead of
// being taken by the wildcards. In "abc" the nested probe runs out of text, which leaves b as the
// first finding.
TEST(StringMatch, NestedProbeTakesOneMoreCharacterPerWildcard) {
  const StringMatchEx m = Matcher({"a..d", "b", "c"});
  EXPECT_EQ(All(m, "abcd"), (Strings{"abcd", "b", "c"}));
  EXPECT_EQ(First(m, "abcd"), "abcd");
  EXPECT_EQ(First(m, "abc"), "b");
  EXPECT_EQ(Mask(m, "xabcdx", u'#'), "x####x");
}

TEST(StringMatch, OnlyFindAllLooksPastTheFirstResult) {
  // At node bc the results are .bc (length 3) first, then bc.
  const StringMatchEx m = Matcher({".bc", "bc"});
  // In "bc" the first result would start at 1 - 3 + 1 = -1. FindAll goes on to bc, FindFirst and
  // Replace stop at the result that does not fit, and ContainsAny does not check the start at all.
  EXPECT_EQ(All(m, "bc"), (Strings{"bc"}));
  EXPECT_EQ(First(m, "bc"), std::nullopt);
  EXPECT_EQ(Mask(m, "bc"), "bc");
  EXPECT_TRUE(m.ContainsAny(K("bc")));
  EXPECT_EQ(All(m, "xbc"), (Strings{"xbc", "bc"}));
  EXPECT_EQ(Mask(m, "xbc"), "***");

  const StringMatchEx nested = Matcher({"abc", "bc", "c"});
  EXPECT_EQ(All(nested, "abc"), (Strings{"abc", "bc", "c"}));
  EXPECT_EQ(First(nested, "abc"), "abc");
}

// After she the scan continues through he to hers, so the masks over indices 1 to 3 and 2 to 5
// join up. In "aaaa" aa is found at starts 0, 1 and 2, because an occurrence does not consume its
// characters.
TEST(StringMatch, OverlappingAndRepeatedOccurrences) {
  const StringMatchEx m = Matcher({"he", "she", "his", "hers"});
  EXPECT_EQ(All(m, "ushers"), (Strings{"she", "he", "hers"}));
  EXPECT_EQ(First(m, "ushers"), "she");
  EXPECT_EQ(Mask(m, "ushers"), "u*****");
  EXPECT_EQ(All(Matcher({"aa"}), "aaaa"), (Strings{"aa", "aa", "aa"}));
}

TEST(StringMatch, MatchingIsByExactCodeUnit) {
  const StringMatchEx m = Matcher({"Ab", "😀"});
  EXPECT_EQ(First(m, "ab"), std::nullopt);
  EXPECT_EQ(First(m, "xAb"), "Ab");
  EXPECT_EQ(Mask(m, "a😀b"), "a**b");  // a surrogate pair is two characters
}

// Characters outside IsChinese's range, such as x and the full-width comma, stay as they are even
// when they lie outside every occurrence.
TEST(StringMatch, ReverseMaskHidesIdeographsOutsideOccurrences) {
  const StringMatchEx m = Matcher({"ab"});
  EXPECT_EQ(Reverse(m, "中ab国"), "*ab*");
  EXPECT_EQ(Reverse(m, "中ab国x"), "*ab*x");
  const StringMatchEx cn = Matcher({"中国"});
  EXPECT_EQ(Reverse(cn, "我爱中国，你好", u'某'), "某某中国，某某");
  EXPECT_EQ(S(cn.Replace(K("我爱中国"))), "我爱**");
}

// Both ends of the range belong to it: U+4E00 and U+9FBB are in, their outer neighbours are out.
TEST(StringMatch, IsChineseBounds) {
  EXPECT_TRUE(StringMatchEx::IsChinese(u'\u4E00'));
  EXPECT_TRUE(StringMatchEx::IsChinese(u'\u9FBB'));
  EXPECT_FALSE(StringMatchEx::IsChinese(u'\u4DFF'));
  EXPECT_FALSE(StringMatchEx::IsChinese(u'\u9FBC'));
}

TEST(StringMatch, EmptyTextGivesEmptyAnswers) {
  const StringMatchEx m = Matcher({"ab"});
  EXPECT_EQ(m.FindFirst(u""), std::nullopt);
  EXPECT_TRUE(m.FindAll(u"").empty());
  EXPECT_FALSE(m.ContainsAny(u""));
  EXPECT_EQ(m.Replace(u""), u"");
  EXPECT_EQ(m.Replace_Reverse(u""), u"");
}

// Replace_Reverse leaves the ideograph alone here, whereas a matcher built from an empty list
// would mask it.
TEST(StringMatch, UnbuiltMatcherGivesEmptyAnswersAndUnchangedCopies) {
  const StringMatchEx m;
  EXPECT_FALSE(m.IsBuilt());
  EXPECT_EQ(m.FindFirst(u"ab"), std::nullopt);
  EXPECT_TRUE(m.FindAll(u"ab").empty());
  EXPECT_FALSE(m.ContainsAny(u"ab"));
  EXPECT_EQ(m.Replace(u"中ab"), u"中ab");
  EXPECT_EQ(m.Replace_Reverse(u"中ab"), u"中ab");
}

// In "baor" the wildcard can take o because foo, expanded from the first pattern, gives o a
// number.
TEST(StringMatch, TheHeaderExampleHolds) {
  StringMatchEx m;
  m.SetKeywords({u"fo(o|x)", u"ba.r"});
  EXPECT_EQ(m.Replace(u"a fox in a baor"), u"a *** in a ****");
}

// The searches are const and share one matcher without a lock. Threads only count differences, and
// the count is read after all of them have joined.
TEST(StringMatch, ConcurrentSearchesOfOneMatcherAgree) {
  const StringMatchEx m = Matcher({"中国", "a.c", "人(民|们)"});
  const std::u16string text = K("我们中国人民abc人们axc");
  const auto expected = m.FindAll(text);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i)
        if (m.FindAll(text) != expected) ++mismatches;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}


// Inputs that used to take minutes or all memory: each either fails at once
// with a message naming the pattern and the count, or builds.
struct HostileCase {
  const char* name;
  std::vector<std::u16string> patterns;
  std::u16string text;
  std::size_t found;       // FindAll count when it builds
  const char* refusal;     // message part when refused, else nullptr
};

// Found by GoogleTest through the argument's type; it keeps a failure from printing texts of up to
// 80001 characters.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::u16string Repeat(std::u16string_view s, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The refused counts are 2^30, 2^25 and 4^40 = 2^80, the last beyond 64 bits. The optional run
// enumerates 2^16 combinations but leaves 17 distinct keywords, of which b, ba, baa and baaa occur
// in the text. 80000 letters fit into 80001 at two starts.
const HostileCase kHostile[] = {
    {"ThirtyBinaryGroups", {Repeat(u"(a|b)", 30)}, u"", 0, "expands to 1073741824 keywords, more than the limit of 4000000"},
    {"TwentyFiveClasses", {u"x", Repeat(u"[ab]", 25)}, u"", 0, "expands to 33554432 keywords"},
    {"CountSaturates", {Repeat(u"(a|b|c|d)", 40)}, u"", 0, "more than 18446744073709551615"},
    {"OptionalRunCollapsesToFewKeywords", {u"b" + Repeat(u"a?", 16)}, u"baaa", 4, nullptr},
    {"LongSelfOverlappingLine", {Repeat(u"a", 80000)}, Repeat(u"a", 80001), 2, nullptr},
    {"ManyIdenticalLines", std::vector<std::u16string>(200000, u"abc"), u"abc", 200000, nullptr},
    {"ManyNestedPrefixes", [] {
       // In "abab" the prefix ab ends at index 1, and both abab and ab end at index 3, which makes
       // three findings.
       std::vector<std::u16string> v;
       for (int i = 1; i <= 2000; ++i) v.push_back(Repeat(u"ab", i));
       return v;
     }(), u"abab", 3, nullptr},
};

class HostilePatterns : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePatterns, FailFastOrBuild) {
  const HostileCase& c = GetParam();
  StringMatchEx m;
  if (c.refusal) {
    try {
      m.SetKeywords(c.patterns);
      FAIL() << "accepted";
    } catch (const KeywordLimitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      // The refused pattern must therefore stand last in its case's list.
      EXPECT_EQ(e.Pattern, c.patterns.back());
    }
    EXPECT_FALSE(m.IsBuilt());
    return;
  }
  m.SetKeywords(c.patterns);
  EXPECT_EQ(m.FindAll(c.text).size(), c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePatterns, ::testing::ValuesIn(kHostile),
                         [](const auto& row) { return std::string(row.param.name); });

// The limit is inclusive: four groups of two give 2^4 = 16, refused at 15 and accepted at 16. An
// empty class contributes a factor of 0, which makes the whole count 0.
TEST(ExpansionLimit, IsASettingCheckedBeforeExpanding) {
  StringMatchEx m;
  m.SetExpansionLimit(15);
  EXPECT_EQ(StringMatchEx::ExpansionCount(u"(a|b)(a|b)(a|b)(a|b)"), 16u);
  EXPECT_THROW(m.SetKeywords({u"(a|b)(a|b)(a|b)(a|b)"}), KeywordLimitError);
  m.SetExpansionLimit(16);
  m.SetKeywords({u"(a|b)(a|b)(a|b)(a|b)"});
  EXPECT_TRUE(m.ContainsAny(u"abba"));
  // Repeats count: the limit is on what is enumerated, before they are dropped.
  EXPECT_EQ(StringMatchEx::ExpansionCount(u"(a|a)(b|b)"), 4u);
  EXPECT_EQ(StringMatchEx::ExpansionCount(u"x[]y"), 0u);
  EXPECT_EQ(StringMatchEx::ExpansionCount(u"plain"), 1u);
}


#if defined(__SANITIZE_ADDRESS__)
#define SHELL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if, because a compiler without __has_feature could not parse the call in the
// same condition as the defined test.
#define SHELL_UNDER_ASAN 1
#endif
#endif

// Under an address-space limit a build that cannot fit says which step ran
// out instead of a bare bad_alloc, and leaves the matcher as it was.
TEST(KeywordMemory, RunningOutNamesTheStep) {
#ifdef SHELL_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#elif defined(SHELL_TEST_EMULATED)
  GTEST_SKIP() << "qemu-user keeps an address-space limit (RLIMIT_AS) for itself and never applies it to the "
               << SHELL_TEST_EMULATED << " program it runs";
#else
  // A fixed seed and wrapping unsigned arithmetic give the same 150000 words on every run.
  std::vector<std::u16string> words;
  std::uint32_t x = 99;
  for (int i = 0; i < 150000; ++i) {
    std::u16string w;
    for (int k = 0; k < 5; ++k) {
      x = x * 1103515245u + 12345u;
      w += static_cast<char16_t>(0x4E00 + (x >> 16) % 3000);
    }
    words.push_back(w);
  }
  // The limit is set in a child process so that the test runner keeps its own address space. The
  // child leaves through _exit, which skips the exit handlers and buffers inherited from the
  // parent.
  const pid_t pid = fork();
  if (pid == 0) {
    std::ifstream status("/proc/self/status");
    long vmKib = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) vmKib = std::stol(line.substr(7));
    rlimit limit{};
    // VmSize is in KiB, so the child may grow by 48 MiB beyond what it already has mapped.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(vmKib + 48 * 1024) * 1024;
    setrlimit(RLIMIT_AS, &limit);
    StringMatchEx m;
    // Built first, so that finding ok after the failure shows the old automaton is still in place.
    m.SetKeywords({u"ok"});
    try {
      m.SetKeywords(words);
      _exit(2);  // it fitted after all
    } catch (const KeywordMemoryError& e) {
      const bool named = std::string(e.what()).rfind("out of memory while ", 0) == 0 && !e.Stage.empty();
      _exit(named && m.ContainsAny(u"ok") ? 0 : 3);
    } catch (...) {
      _exit(4);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Fails if a signal ended the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: built within the limit, 3: wrong message or matcher changed, 4: other error";
#endif
}

}  // namespace
