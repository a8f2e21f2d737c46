// The build trie (wildcard spreading, breadth-first numbering, failure links,
// wildcard marks), BaseMatch's merged automaton, and SetKeywords' all-or-
// nothing configuration.
#include <gtest/gtest.h>

#include <algorithm>

#include "keyword_test_util.h"

namespace {

// The path of a node from the root, wildcard as ~.
std::string Path(const TrieNode* n) {
  std::u16string s;
  // Stops at the node without a parent, so the root gives an empty path and its Char is not used.
  for (; n && n->Parent; n = n->Parent) s.insert(s.begin(), n->Char);
  return S(s);
}

// Listed in the order of trie.Nodes, so comparing the result checks the numbering as well as the
// set of nodes.
std::vector<std::string> Paths(const Trie& trie) {
  std::vector<std::string> out;
  for (const TrieNode* n : trie.Nodes) out.push_back(Path(n));
  return out;
}

// Falls back to the root after recording the failure, so callers can dereference the result
// without a null check.
const TrieNode* Find(const Trie& trie, const char* path) {
  for (const TrieNode* n : trie.Nodes)
    if (Path(n) == path) return n;
  ADD_FAILURE() << "no node " << path;
  return trie.Nodes[0];
}

// BaseMatch with its own (TrieNode3) build, for looking at the merged automaton.
class MergedMatch : public BaseMatch {
 public:
  using BaseMatch::_first;
  using BaseMatch::_keywordLength;
};

// Spreading hangs c under ab as well, which creates abc with the result of a~c. Numbers go layer
// by layer: a~c comes before abc although its parent a~ comes after ab, since it was inserted
// first.
TEST(Trie, WorkedExampleSpreadsTheWildcardOverTheExistingBranch) {
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"ab", "a~c"}));
  EXPECT_EQ(Paths(trie), (std::vector<std::string>{"", "a", "ab", "a~", "a~c", "abc"}));
  for (std::size_t k = 0; k < trie.Nodes.size(); ++k) EXPECT_EQ(trie.Nodes[k]->Index, static_cast<int>(k));
  for (std::size_t k = 1; k < trie.Nodes.size(); ++k) EXPECT_EQ(trie.Nodes[k]->Failure, trie.Nodes[0]);
  EXPECT_EQ(trie.Nodes[0]->Failure, trie.Nodes[0]);
  EXPECT_EQ(Find(trie, "ab")->Results, std::vector<int>{0});
  // Insertion and spreading both set the result on a~c; the trie keeps repeats.
  EXPECT_EQ(Find(trie, "a~c")->Results, (std::vector<int>{1, 1}));
  EXPECT_EQ(Find(trie, "abc")->Results, std::vector<int>{1});
  const TrieNode* w = Find(trie, "a~");
  const TrieNode* wc = Find(trie, "a~c");
  EXPECT_TRUE(w->IsWildcard);
  // WildcardLayer is the distance from the last wildcard: 0 at a~ itself and 1 at a~c.
  EXPECT_EQ(w->WildcardLayer, 0);
  EXPECT_TRUE(wc->IsWildcard);
  EXPECT_EQ(wc->WildcardLayer, 1);
  EXPECT_FALSE(Find(trie, "ab")->IsWildcard);
  EXPECT_EQ(wc->Layer, 3);
  EXPECT_EQ(Find(trie, "abc")->Layer, 3);
}

// Layer 3 is she, his, her, in the order of the keywords and not of the parents, since her hangs
// under he, the first node of layer 2. she also carries he's result 0, copied from its failure
// target after its own.
TEST(Trie, HeSheHisHersNumbersFailsAndCopiesResults) {
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"he", "she", "his", "hers"}));
  EXPECT_EQ(Paths(trie), (std::vector<std::string>{"", "h", "s", "he", "sh", "hi", "she", "his", "her", "hers"}));
  EXPECT_EQ(Find(trie, "sh")->Failure, Find(trie, "h"));
  EXPECT_EQ(Find(trie, "she")->Failure, Find(trie, "he"));
  EXPECT_EQ(Find(trie, "his")->Failure, Find(trie, "s"));
  EXPECT_EQ(Find(trie, "hers")->Failure, Find(trie, "s"));
  EXPECT_EQ(Find(trie, "she")->Results, (std::vector<int>{1, 0}));
}

// The length stays 3 although the branch starts at a, so an occurrence ending at index i starts at
// i - 2 and covers the wildcard's character too.
TEST(Trie, LeadingWildcardsAreNotInsertedButCountInTheLength) {
  InspectMatch m;
  m.SetKeywords(Keys({"~ab"}));
  EXPECT_EQ(m._keywordLength, std::vector<int>{3});
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"~ab"}));
  EXPECT_EQ(Paths(trie), (std::vector<std::string>{"", "a", "ab"}));
}

// The result appears twice on the trie node, once from insertion and once from spreading, but once
// on the merged node.
TEST(Trie, DepthOneNodesAreNotMarkedButTheirMergedNodeHasTheWildcard) {
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"a~c"}));
  EXPECT_EQ(Paths(trie), (std::vector<std::string>{"", "a", "a~", "a~c"}));
  EXPECT_EQ(Find(trie, "a~c")->Results, (std::vector<int>{0, 0}));
  EXPECT_FALSE(Find(trie, "a")->HasWildcard);

  MergedMatch m;
  m.SetKeywords(Keys({"a~c"}));
  const TrieNode3* a = m._first[u'a'];
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->HasWildcard);
  ASSERT_NE(a->WildcardNode, nullptr);
  TrieNode3* c = nullptr;
  EXPECT_TRUE(a->WildcardNode->TryGetValue(u'c', c));
  EXPECT_EQ(c->Results, std::vector<int>{0});
}

// bc has layer 2, no deeper than the two characters after the wildcard in x~bc, so a failure link
// to it would drop the wildcard from the occurrence.
TEST(Trie, ShallowFailureTargetBehindAWildcardIsReplacedByTheRoot) {
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"x~bc", "bc"}));
  const TrieNode* node = Find(trie, "x~bc");
  EXPECT_EQ(node->WildcardLayer, 2);
  EXPECT_EQ(node->Failure, trie.Nodes[0]);
  // The results copied from the old failure target stay on the trie node but
  // are filtered out of the merged node: bc (length 2) is not longer than 2.
  EXPECT_EQ(node->Results, (std::vector<int>{0, 0, 1}));

  MergedMatch m;
  m.SetKeywords(Keys({"x~bc", "bc"}));
  // n walks from the wildcard's node through b to c, the merged counterpart of x~bc.
  TrieNode3* n = m._first[u'x']->WildcardNode;
  ASSERT_TRUE(n->TryGetValue(u'b', n));
  ASSERT_TRUE(n->TryGetValue(u'c', n));
  EXPECT_EQ(n->Results, std::vector<int>{0});
}

TEST(Trie, MergedAutomatonOfTheWorkedExample) {
  MergedMatch m;
  m.SetKeywords(Keys({"ab", "a~c"}));
  ASSERT_EQ(m._first.size(), 65536u);
  const TrieNode3* a = m._first[u'a'];
  ASSERT_NE(a, nullptr);
  // _first is indexed by code unit, and a is the only character that starts a keyword here.
  EXPECT_EQ(std::count_if(m._first.begin(), m._first.end(), [](auto* p) { return p != nullptr; }), 1);
  TrieNode3* b = nullptr;
  EXPECT_TRUE(a->TryGetValue(u'b', b));
  EXPECT_EQ(b->Results, std::vector<int>{0});
  // The key range covers just b; the wildcard child is reached through WildcardNode and does not
  // widen it.
  EXPECT_EQ(a->minflag, u'b');
  EXPECT_EQ(a->maxflag, u'b');
  // Starts as a non-null value so that the check below proves a miss clears the output.
  TrieNode3* none = reinterpret_cast<TrieNode3*>(1);
  EXPECT_FALSE(a->TryGetValue(u'a', none));  // below minflag
  EXPECT_EQ(none, nullptr);
  TrieNode3* bc = nullptr;
  EXPECT_TRUE(b->TryGetValue(u'c', bc));
  EXPECT_EQ(bc->Results, std::vector<int>{1});
  TrieNode3* wc = nullptr;
  EXPECT_TRUE(a->WildcardNode->TryGetValue(u'c', wc));
  EXPECT_EQ(wc->Results, std::vector<int>{1});
}

// In "shis" the scan goes s, sh, then takes i from h's transitions and reaches the node of hi,
// from which s completes his (index 2) without a restart.
TEST(Trie, MergedNodeTakesItsFailureChainsTransitionsAndResults) {
  MergedMatch m;
  m.SetKeywords(Keys({"he", "she", "his", "hers"}));
  TrieNode3* n = m._first[u's'];
  ASSERT_TRUE(n->TryGetValue(u'h', n));
  // sh fails to h: it gains h's transitions e and i.
  TrieNode3* she = nullptr;
  TrieNode3* shi = nullptr;
  ASSERT_TRUE(n->TryGetValue(u'e', she));
  ASSERT_TRUE(n->TryGetValue(u'i', shi));
  EXPECT_EQ(she->Results, (std::vector<int>{1, 0}));
  EXPECT_TRUE(shi->Results.empty());
  TrieNode3* shis = nullptr;
  EXPECT_TRUE(shi->TryGetValue(u's', shis));
  EXPECT_EQ(shis->Results, std::vector<int>{2});
}

// Results hold keyword indices, not texts, so two equal keywords stay two results and FindAll
// reports the occurrence twice.
TEST(Trie, SameKeywordTwiceReportsBothIndicesAtOneNode) {
  InspectMatch m;
  m.SetKeywords(Keys({"ab", "ab"}));
  Trie trie = InspectMatch::BuildFirstLayerTrieNode(Keys({"ab", "ab"}));
  EXPECT_EQ(Find(trie, "ab")->Results, (std::vector<int>{0, 1}));
  EXPECT_EQ(S(m.FindAll(u"ab")), (std::vector<std::string>{"ab", "ab"}));
}

// a(b|cd) expands to ab and acd, lengths 2 and 3. _keywordIndex leads each expanded keyword back
// to its pattern, so the repeated pattern gets entries of its own under index 2.
TEST(SetKeywords, RecordsLengthsAndPatternIndicesPerExpandedKeyword) {
  InspectMatch m;
  m.SetKeywords(Keys({"x", "a(b|cd)", "a(b|cd)"}));
  EXPECT_EQ(S(m._matchKeywords), (std::vector<std::string>{"x", "a(b|cd)", "a(b|cd)"}));
  EXPECT_EQ(m._keywordLength, (std::vector<int>{1, 2, 3, 2, 3}));
  EXPECT_EQ(m._keywordIndex, (std::vector<int>{0, 1, 1, 2, 2}));
}

// a? and .? also expand to the empty keyword, while . and .. consist of wildcards only, which are
// not inserted when leading. Either way no node remains to carry the result.
TEST(SetKeywords, UnmatchableKeywordIsAnOutOfRangeErrorNamingThePattern) {
  for (const char* bad : {"a?", ".", "..", ".?"}) {
    StringMatchEx m;
    try {
      m.SetKeywords(Keys({"ab", bad}));
      ADD_FAILURE() << bad << " accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(InspectMatch::BuildFirstLayerTrieNode(Keys({"ab", ""})), std::out_of_range);
  EXPECT_THROW(InspectMatch::BuildFirstLayerTrieNode(Keys({"~~"})), std::out_of_range);
}

// In most lists the valid xy comes first, so a build that stored keywords as it went would show up
// in the saved form or in the search for xy. The lists fail at different points: while parsing a
// pattern and on an unmatchable keyword.
TEST(SetKeywords, AFailedCallLeavesTheMatcherExactlyAsItWas) {
  InspectMatch m;
  m.SetKeywords(Keys({"ab", "a.c"}));
  const std::string before = m.SaveToString();
  const std::vector<std::vector<std::u16string>> bad = {
      Keys({"xy", "(open"}), Keys({"xy", "a?"}), Keys({"xy", ".."}), Keys({"[", "zz"}), Keys({""})};
  for (const auto& keywords : bad) {
    EXPECT_ANY_THROW(m.SetKeywords(keywords));
    EXPECT_EQ(m.SaveToString(), before);
    EXPECT_EQ(S(*m.FindFirst(u"xabc")), "ab");
    EXPECT_FALSE(m.ContainsAny(u"xy"));
  }
  // The same holds for BaseMatch's own automaton.
  MergedMatch merged;
  merged.SetKeywords(Keys({"ab"}));
  // cd is valid and a? is not, so an entry for c in _first would mean that a half-finished build
  // had been kept.
  EXPECT_ANY_THROW(merged.SetKeywords(Keys({"cd", "a?"})));
  EXPECT_NE(merged._first[u'a'], nullptr);
  EXPECT_EQ(merged._first[u'c'], nullptr);
  EXPECT_EQ(merged._keywordLength, std::vector<int>{2});
}

// An empty list still counts as built, so Replace_Reverse does its work: nothing is an occurrence
// and the ideograph is masked, while a is no ideograph and stays.
TEST(SetKeywords, EmptyListBuildsAMatcherThatFindsNothing) {
  StringMatchEx m;
  m.SetKeywords({});
  EXPECT_TRUE(m.IsBuilt());
  EXPECT_FALSE(m.ContainsAny(u"anything"));
  EXPECT_EQ(m.Replace_Reverse(u"中a"), u"*a");
}

}  // namespace
