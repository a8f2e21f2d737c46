/*
 * Builds and searches the nodes of the keyword trie: a node maps a UTF-16 unit, or a 16-bit key in
 * the last form, to a child, and collects the indexes of the keywords that end there. TrieNode
 * makes its own children from a shared pool; the other two are linked to nodes the caller
 * supplies.
 */
#include <algorithm>

#include "keywords/trie_node.h"
#include "keywords/trie_node3.h"
#include "keywords/trie_node3_ex.h"

TrieNode* TrieNode::Add(char16_t c) {
  if (TrieNode* found = TryGet(c)) return found;
  // Parents keep raw pointers into the pool, so it must not move nodes as it grows.
  TrieNode& child = m_pool->emplace_back(m_pool);
  child.Parent = this;
  child.Char = c;
  m_values.Append(c, &child);
  return &child;
}

TrieNode* TrieNode::TryGet(char16_t c) const noexcept {
  TrieNode* const* found = m_values.Find(c);
  return found ? *found : nullptr;
}

void TrieNode::SetResults(int index) {
  End = true;
  Results.push_back(index);
}

void TrieNode3::Add(char16_t c, TrieNode3* node3) {
  minflag = std::min<std::uint32_t>(minflag, c);
  maxflag = std::max<std::uint32_t>(maxflag, c);
  m_values.Append(c, node3);
}

void TrieNode3::SetResults(int index) {
  End = true;
  if (std::find(Results.begin(), Results.end(), index) == Results.end()) Results.push_back(index);
}

bool TrieNode3::HasKey(char16_t c) const noexcept { return m_values.Find(c) != nullptr; }

bool TrieNode3::TryGetValue(char16_t c, TrieNode3*& node) const noexcept {
  node = nullptr;
  // A key outside the range kept by Add misses without a lookup, so children must be linked
  // through Add.
  if (c < minflag || c > maxflag) return false;
  TrieNode3* const* found = m_values.Find(c);
  if (!found) return false;
  node = *found;
  return true;
}

void TrieNode3Ex::Add(std::uint16_t key, TrieNode3Ex* node3) {
  minflag = std::min(minflag, key);
  maxflag = std::max(maxflag, key);
  m_values.Append(key, node3);
}

void TrieNode3Ex::SetResults(int index) {
  End = true;
  if (std::find(Results.begin(), Results.end(), index) == Results.end()) Results.push_back(index);
}

bool TrieNode3Ex::HasKey(std::uint16_t key) const noexcept { return m_values.Find(key) != nullptr; }
