#pragma once
// TrieNode3: a node of the merged-transition automaton that BaseMatch builds
// over characters (its failure transitions folded into its own table).

#include <cstdint>
#include <vector>

#include "keywords/ordered_char_map.h"

class TrieNode3 {
 public:
  bool End = false;
  bool HasWildcard = false;
  std::vector<int> Results;  // without repeats, in insertion order
  OrderedCharMap<char16_t, TrieNode3*> m_values;  // ordinary transitions, never U+0000
  std::uint32_t minflag = 4294967295u;
  std::uint32_t maxflag = 0;
  TrieNode3* WildcardNode = nullptr;

  // c must not be present yet.
  void Add(char16_t c, TrieNode3* node3);
  void SetResults(int index);
  [[nodiscard]] bool HasKey(char16_t c) const noexcept;
  // false with node = nullptr when absent; rejects c outside [minflag, maxflag] first.
  bool TryGetValue(char16_t c, TrieNode3*& node) const noexcept;
};
