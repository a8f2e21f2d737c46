#pragma once
// TrieNode: a node of the build-time keyword trie. Wildcard edges are labelled
// U+0000. The trie exists only while a matcher is built; nodes live in the
// Trie that created them (no node owns another, so a deep trie is freed
// without recursion).

#include <cstdint>
#include <deque>
#include <vector>

#include "keywords/ordered_char_map.h"

class TrieNode {
 public:
  int Index = 0;   // position in breadth-first order; the root is 0
  int Layer = 0;   // depth below the root
  bool End = false;
  char16_t Char = 0;  // label of the edge from the parent; U+0000 is the wildcard
  std::vector<int> Results;  // in insertion order, repeats allowed
  OrderedCharMap<char16_t, TrieNode*> m_values;  // children in creation order
  TrieNode* Failure = nullptr;
  TrieNode* Parent = nullptr;
  bool IsWildcard = false;  // a wildcard edge lies on the path from the root
  int WildcardLayer = 0;    // edges since the last wildcard edge of the path
  bool HasWildcard = false; // this node or its failure target has a wildcard child

  explicit TrieNode(std::deque<TrieNode>* pool) : m_pool(pool) {}

  // The child for c, created (last in m_values) when missing.
  TrieNode* Add(char16_t c);
  // nullptr when there is no child for c.
  [[nodiscard]] TrieNode* TryGet(char16_t c) const noexcept;
  void SetResults(int index);

 private:
  std::deque<TrieNode>* m_pool;  // where Add creates children
};

// The trie built by BaseMatch::BuildFirstLayerTrieNode: owns every node;
// Nodes lists them in breadth-first order, the root first. Movable (node
// addresses survive a move).
struct Trie {
  std::deque<TrieNode> Pool;
  std::vector<TrieNode*> Nodes;
};
