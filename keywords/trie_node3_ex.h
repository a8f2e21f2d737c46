#pragma once
// TrieNode3Ex: a node of the intermediate automaton of BaseMatchEx, keyed by
// character numbers; flattened into the compact arrays and then dropped.

#include <cstdint>
#include <vector>

#include "keywords/ordered_char_map.h"

class TrieNode3Ex {
 public:
  int Index = 0;  // same index as the trie node it stands for
  bool End = false;
  std::vector<int> Results;  // without repeats, in insertion order
  OrderedCharMap<std::uint16_t, TrieNode3Ex*> m_values;  // keyed by character number
  std::uint16_t minflag = 65535;
  std::uint16_t maxflag = 0;
  bool HasWildcard = false;
  TrieNode3Ex* WildcardNode = nullptr;

  // key must not be present yet.
  void Add(std::uint16_t key, TrieNode3Ex* node3);
  void SetResults(int index);
  [[nodiscard]] bool HasKey(std::uint16_t key) const noexcept;
};
