#pragma once
// BaseMatch: the abstract base of every keyword matcher. It expands keyword
// patterns into plain keywords, builds the keyword trie, and (in its own
// SetKeywords2) a merged-transition automaton of TrieNode3 nodes reachable
// through _first. The compact array automaton that the searches use is built
// by BaseMatchEx (base_match_ex.h); the public matcher is StringMatchEx
// (string_match_ex.h), whose header documents the pattern language.
//
// Texts are UTF-16 code units; U+0000 inside an expanded keyword is the
// one-character wildcard.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/trie_node.h"
#include "keywords/trie_node3.h"

class BaseMatch {
 public:
  static constexpr char16_t kWildcard = u'\0';
  // Most keywords one pattern may expand to, unless SetExpansionLimit says
  // otherwise: a pattern above it is refused before it is expanded.
  static constexpr std::uint64_t kDefaultExpansionLimit = 4'000'000;

  BaseMatch() = default;
  BaseMatch(const BaseMatch&) = delete;
  BaseMatch& operator=(const BaseMatch&) = delete;
  BaseMatch(BaseMatch&&) noexcept = default;  // node addresses survive a move
  BaseMatch& operator=(BaseMatch&&) noexcept = default;
  virtual ~BaseMatch() = default;

  // Replaces the whole configuration with these patterns. Throws
  // KeywordPatternError for a malformed pattern, KeywordLimitError for a
  // pattern with more expansions than ExpansionLimit(), std::out_of_range for
  // a pattern that expands to the empty keyword or to wildcards only, and
  // KeywordMemoryError when memory runs out; on any error the matcher is left
  // exactly as it was.
  virtual void SetKeywords(const std::vector<std::u16string>& keywords);

  // The plain keywords one pattern stands for, in the order SetKeywords uses
  // them: the pattern itself when it holds none of ( . ? [ \, otherwise its
  // expansion (possibly empty). Throws KeywordPatternError, and
  // KeywordLimitError (in microseconds, nothing expanded) when the expansion
  // count is above limit.
  [[nodiscard]] static std::vector<std::u16string> ExpandKeyword(std::u16string_view pattern,
                                                                 std::uint64_t limit = kDefaultExpansionLimit);

  // The keywords SetKeywords takes from the pattern at position patternIndex
  // of its list: ExpandKeyword's, but an expansion that is the empty keyword
  // or wildcards only raises KeywordUnusableError, with the message
  // SetKeywords gives it. Everything that expands a pattern for matching goes
  // through here, so every caller refuses the same patterns the same way.
  [[nodiscard]] static std::vector<std::u16string> ExpandMatchable(std::u16string_view pattern,
                                                                   std::size_t patternIndex,
                                                                   std::uint64_t limit = kDefaultExpansionLimit);

  // The number of keywords the pattern expands to before repeats are dropped
  // (the product of its choices), saturating at UINT64_MAX; 1 for a verbatim
  // keyword. Throws KeywordPatternError.
  [[nodiscard]] static std::uint64_t ExpansionCount(std::u16string_view pattern);

  void SetExpansionLimit(std::uint64_t limit) noexcept { m_expansionLimit = limit; }
  [[nodiscard]] std::uint64_t ExpansionLimit() const noexcept { return m_expansionLimit; }

  // The patterns of the current configuration, as given.
  [[nodiscard]] const std::vector<std::u16string>& MatchKeywords() const noexcept { return _matchKeywords; }

 protected:
  // Builds the automaton from the expanded keywords; called only by
  // SetKeywords. Must either complete or throw leaving the automaton as it was.
  virtual void SetKeywords2(const std::vector<std::u16string>& keywords);

  // The trie of the expanded keywords with wildcards spread, failure links and
  // wildcard marks; Nodes in breadth-first order. Throws std::out_of_range for
  // an empty or all-wildcard keyword.
  [[nodiscard]] static Trie BuildFirstLayerTrieNode(const std::vector<std::u16string>& keywords);

  [[nodiscard]] static bool HasMatch(std::u16string_view keyword) noexcept;
  [[nodiscard]] static std::vector<std::u16string> MatchKeywordBuild(std::u16string_view keyword,
                                                                     std::uint64_t limit = kDefaultExpansionLimit);

  // Depth-1 nodes of the merged automaton by first character (65536 entries
  // once built, empty before); owned by _nodes3.
  std::vector<TrieNode3*> _first;
  std::vector<int> _keywordLength;  // per expanded keyword, wildcards included
  std::vector<int> _keywordIndex;   // per expanded keyword: its pattern's index
  std::vector<std::u16string> _matchKeywords;
  std::vector<TrieNode3> _nodes3;   // storage of the merged automaton
  std::uint64_t m_expansionLimit = kDefaultExpansionLimit;

 private:
  using ParameterDict = std::vector<std::vector<std::u16string>>;  // parameter number -> alternatives
  // A skeleton item: a literal character, or a parameter number (kParameter bit set).
  using Skeleton = std::vector<std::uint32_t>;
  static constexpr std::uint32_t kParameter = 0x10000u;

  static void SeparateParameters(std::u16string_view keyword, Skeleton& stringBuilder, ParameterDict& parameterDict);
  static std::uint64_t CountExpansions(const ParameterDict& parameterDict) noexcept;
  static void KeywordBuild(const ParameterDict& parameterDict, int index, int end, std::vector<int>& keyword,
                           std::vector<std::vector<int>>& result);
};
