/*
 * Runs the keyword searches one character at a time over an InspectMatch's arrays, and builds such
 * arrays a second way from linked nodes. A search keeps a node number p, 0 being the root, and
 * moves it with Next. Where no transition exists it first starts a probe behind the node's
 * wildcard, if there is one, then restarts from _firstIndex. A probe follows one branch and gives
 * up where that ends. A character numbered 0 resets a search and ends a probe. Fits turns a
 * keyword and its end position into a start, negative when that lies before the text.
 */
#include <algorithm>

#include "keyword_test_util.h"
#include "keywords/int_dictionary.h"
#include "keywords/trie_node3_ex.h"

ReferenceMatch::ReferenceMatch(const InspectMatch& m) : m_(m) {
  // Row k must belong to node k, because Next indexes the rows by node number.
  for (int k = 0; k < m.NodeCount(); ++k) m_rows.push_back(m.NextIndex(k));
}

// q is written on a miss as well, so callers may use it only after a true return. They test p != 0
// first because the root's transitions are kept in _firstIndex.
bool ReferenceMatch::Next(int p, int t, int& q) const {
  std::int32_t value = 0;
  const bool found = m_rows[static_cast<std::size_t>(p)].TryGetValue(static_cast<std::uint16_t>(t), value);
  q = value;
  return found;
}

// With ab and a.c on "acc": a leads to node a, the first c has no transition there, so a probe
// starts at index 2 from node a~, takes the second c and returns "acc" from offset 0.
std::optional<std::u16string> ReferenceMatch::FindFirst(std::u16string_view text) const {
  if (!m_.IsBuilt()) return std::nullopt;
  int p = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) {
      p = 0;
      continue;
    }
    int q;
    if (p != 0 && Next(p, t, q)) {
      p = q;
    } else {
      // The probe has to run before p is overwritten, and its finding wins over a keyword that
      // ends at i itself.
      if (m_._wildcard[p] > 0)
        if (auto r = FindFirstProbe(text, i + 1, m_._wildcard[p])) return r;
      p = m_._firstIndex[t];
      if (p == 0) continue;
    }
    if (HasResults(p)) {
      // Just the first result is tried. If it would start before the text, the node's other
      // results are passed over, unlike in FindAll.
      const int x = FirstResult(p);
      const long s = Fits(x, i);
      if (s >= 0) return std::u16string(text.substr(s, m_._keywordLength[x]));
    }
  }
  return std::nullopt;
}

// q is the node behind the wildcard, and the caller has already skipped the character the wildcard
// takes. Results stored at that starting node are not looked at; the first check follows one more
// transition.
std::optional<std::u16string> ReferenceMatch::FindFirstProbe(std::u16string_view text, std::size_t j, int q) const {
  for (std::size_t i = j; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) return std::nullopt;
    int next;
    if (q != 0 && Next(q, t, next)) {
      q = next;
      if (HasResults(q)) {
        const int x = FirstResult(q);
        const long s = Fits(x, i);
        if (s >= 0) return std::u16string(text.substr(s, m_._keywordLength[x]));
      }
      continue;
    }
    // A second wildcard can take the character that has no transition. For a..d on "abcd" the
    // outer probe stops at c, and the nested one starts at d and completes the keyword.
    if (m_._wildcard[q] > 0) return FindFirstProbe(text, i + 1, m_._wildcard[q]);
    return std::nullopt;
  }
  return std::nullopt;
}

// _end[p] up to _end[p + 1] is node p's slice of _resultIndex, empty when the two are equal.
void ReferenceMatch::FindAllReport(std::u16string_view text, std::size_t i, int p,
                                   std::vector<std::u16string>& out) const {
  for (int r = m_._end[p]; r < m_._end[p + 1]; ++r) {
    const int x = m_._resultIndex[r];
    const long s = Fits(x, i);
    if (s >= 0) out.emplace_back(text.substr(s, m_._keywordLength[x]));
  }
}

std::vector<std::u16string> ReferenceMatch::FindAll(std::u16string_view text) const {
  std::vector<std::u16string> out;
  if (!m_.IsBuilt()) return out;
  int p = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) {
      p = 0;
      continue;
    }
    int q;
    if (p != 0 && Next(p, t, q)) {
      p = q;
    } else {
      // Probe findings enter out before those ending at i, so a.c and d on "adc" give adc, then d.
      if (m_._wildcard[p] > 0) FindAllProbe(text, i + 1, m_._wildcard[p], out);
      p = m_._firstIndex[t];
      if (p == 0) continue;
    }
    FindAllReport(text, i, p, out);
  }
  return out;
}

void ReferenceMatch::FindAllProbe(std::u16string_view text, std::size_t j, int q,
                                  std::vector<std::u16string>& out) const {
  for (std::size_t i = j; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) return;
    int next;
    if (q != 0 && Next(q, t, next)) {
      q = next;
      FindAllReport(text, i, q, out);
      continue;
    }
    if (m_._wildcard[q] > 0) FindAllProbe(text, i + 1, m_._wildcard[q], out);
    return;
  }
}

bool ReferenceMatch::ContainsAny(std::u16string_view text) const {
  if (!m_.IsBuilt()) return false;
  int p = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) {
      p = 0;
      continue;
    }
    int q;
    if (p != 0 && Next(p, t, q)) {
      p = q;
    } else {
      if (m_._wildcard[p] > 0 && ContainsAnyProbe(text, i + 1, m_._wildcard[p])) return true;
      p = m_._firstIndex[t];
      if (p == 0) continue;
    }
    // There is no Fits check here, so a leading wildcard may fall before the text and .b is
    // contained in "b". The probe does check.
    if (HasResults(p)) return true;
  }
  return false;
}

bool ReferenceMatch::ContainsAnyProbe(std::u16string_view text, std::size_t j, int q) const {
  for (std::size_t i = j; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) return false;
    int next;
    if (q != 0 && Next(q, t, next)) {
      q = next;
      if (HasResults(q) && Fits(FirstResult(q), i) >= 0) return true;
      continue;
    }
    if (m_._wildcard[q] > 0) return ContainsAnyProbe(text, i + 1, m_._wildcard[q]);
    return false;
  }
  return false;
}

// Matching reads text while the mask goes into the copy, so characters already masked still count
// in later, overlapping occurrences.
std::u16string ReferenceMatch::Replace(std::u16string_view text, char16_t c) const {
  std::u16string out(text);
  if (!m_.IsBuilt()) return out;
  int p = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) {
      p = 0;
      continue;
    }
    int q;
    if (p != 0 && Next(p, t, q)) {
      p = q;
    } else {
      if (m_._wildcard[p] > 0) ReplaceProbe(text, i + 1, m_._wildcard[p], c, out);
      p = m_._firstIndex[t];
      if (p == 0) continue;
    }
    if (HasResults(p)) {
      const long s = Fits(FirstResult(p), i);
      if (s >= 0)
        for (std::size_t k = static_cast<std::size_t>(s); k <= i; ++k) out[k] = c;
    }
  }
  return out;
}

// Goes on after a hit, so a longer keyword on the same branch can extend the mask.
void ReferenceMatch::ReplaceProbe(std::u16string_view text, std::size_t j, int q, char16_t c,
                                  std::u16string& out) const {
  for (std::size_t i = j; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) return;
    int next;
    if (q != 0 && Next(q, t, next)) {
      q = next;
      if (HasResults(q)) {
        const long s = Fits(FirstResult(q), i);
        if (s >= 0)
          for (std::size_t k = static_cast<std::size_t>(s); k <= i; ++k) out[k] = c;
      }
      continue;
    }
    if (m_._wildcard[q] > 0) ReplaceProbe(text, i + 1, m_._wildcard[q], c, out);
    return;
  }
}

// Occurrences are collected first and masking comes last, because a character is known to lie
// outside them only after the whole text has been searched.
std::u16string ReferenceMatch::Replace_Reverse(std::u16string_view text, char16_t c) const {
  std::u16string out(text);
  if (!m_.IsBuilt()) return out;
  std::vector<std::size_t> mask;
  int p = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) {
      p = 0;
      continue;
    }
    int q;
    if (p != 0 && Next(p, t, q)) {
      p = q;
    } else {
      if (m_._wildcard[p] > 0) ReverseProbe(text, i + 1, m_._wildcard[p], mask);
      p = m_._firstIndex[t];
      if (p == 0) continue;
    }
    if (HasResults(p)) {
      const long s = Fits(FirstResult(p), i);
      if (s >= 0)
        for (std::size_t k = static_cast<std::size_t>(s); k <= i; ++k) mask.push_back(k);
    }
  }
  // mask may hold a position several times when occurrences overlap; only membership counts.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (std::find(mask.begin(), mask.end(), i) == mask.end() && StringMatchEx::IsChinese(out[i])) out[i] = c;
  return out;
}

void ReferenceMatch::ReverseProbe(std::u16string_view text, std::size_t j, int q,
                                  std::vector<std::size_t>& mask) const {
  for (std::size_t i = j; i < text.size(); ++i) {
    const int t = Number(text[i]);
    if (t == 0) return;
    int next;
    if (q != 0 && Next(q, t, next)) {
      q = next;
      if (HasResults(q)) {
        const long s = Fits(FirstResult(q), i);
        if (s >= 0)
          for (std::size_t k = static_cast<std::size_t>(s); k <= i; ++k) mask.push_back(k);
      }
      continue;
    }
    if (m_._wildcard[q] > 0) ReverseProbe(text, i + 1, m_._wildcard[q], mask);
    return;
  }
}

InspectMatch::Arrays InspectMatch::ReferenceBuild(const std::vector<std::u16string>& keywords,
                                                  const std::vector<std::uint16_t>& dict) {
  Trie trie = BuildFirstLayerTrieNode(keywords);
  const std::size_t n = trie.Nodes.size();
  const TrieNode* root = trie.Nodes[0];
  // Sized once up front, because Add and WildcardNode keep pointers to the elements and a
  // reallocation would leave them dangling.
  std::vector<TrieNode3Ex> nodes(n);
  for (std::size_t k = 0; k < n; ++k) nodes[k].Index = static_cast<int>(k);
  // Behind a wildcard, a keyword no longer than WildcardLayer does not reach back to the wildcard,
  // and the scan that resumes at the wildcard's character meets it anyway. At x~bc the layer is 2,
  // so bc (length 2) is refused and x~bc (length 4) is taken.
  auto takes = [&](const TrieNode* node, int x) {
    return !(node->IsWildcard && keywords[static_cast<std::size_t>(x)].size() <=
                                     static_cast<std::size_t>(node->WildcardLayer));
  };
  for (const TrieNode* node : trie.Nodes) {
    TrieNode3Ex& n3 = nodes[static_cast<std::size_t>(node->Index)];
    for (const auto& [c, child] : node->m_values) {
      if (dict[c] != 0) {
        n3.Add(dict[c], &nodes[static_cast<std::size_t>(child->Index)]);
      } else {
        n3.HasWildcard = true;
        n3.WildcardNode = &nodes[static_cast<std::size_t>(child->Index)];
      }
    }
    for (int x : node->Results)
      if (takes(node, x)) n3.SetResults(x);
    // The chain runs from longer suffixes to shorter ones, so keys and wildcard targets already
    // present are kept and the node's own children win. Behind a wildcard it ends at the first
    // node not deeper than WildcardLayer, as the rest are shallower still.
    for (const TrieNode* cur = node->Failure; cur != root && (!node->IsWildcard || cur->Layer > node->WildcardLayer);
         cur = cur->Failure) {
      for (const auto& [c, child] : cur->m_values) {
        if (dict[c] != 0) {
          if (!n3.HasKey(dict[c])) n3.Add(dict[c], &nodes[static_cast<std::size_t>(child->Index)]);
        } else {
          n3.HasWildcard = true;
          if (!n3.WildcardNode) n3.WildcardNode = &nodes[static_cast<std::size_t>(child->Index)];
        }
      }
      for (int x : cur->Results)
        if (takes(node, x)) n3.SetResults(x);
    }
  }
  Arrays a;
  a.firstIndex.assign(65536, 0);
  // 0 can mean "no wildcard" because no trie edge leads to the root.
  a.wildcard.assign(n, 0);
  a.end.assign(n + 1, 0);
  a.nextStart.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const TrieNode3Ex& node = nodes[k];
    if (node.HasWildcard) a.wildcard[k] = node.WildcardNode->Index;
    // The root's row stays empty; its transitions go into firstIndex after the loop.
    if (k != 0) {
      std::vector<std::pair<std::uint16_t, std::int32_t>> row;
      for (const auto& [key, target] : node.m_values) row.emplace_back(key, target->Index);
      // Sorting by key makes the row independent of the iteration order of m_values.
      std::sort(row.begin(), row.end());
      for (const auto& [key, target] : row) {
        a.nextKeys.push_back(key);
        a.nextValues.push_back(target);
      }
    }
    // Written after node k's entries, so this offset both closes row k and opens row k + 1; end
    // works the same way for results.
    a.nextStart[k + 1] = static_cast<std::int32_t>(a.nextKeys.size());
    a.resultIndex.insert(a.resultIndex.end(), node.Results.begin(), node.Results.end());
    a.end[k + 1] = static_cast<std::int32_t>(a.resultIndex.size());
  }
  for (const auto& [key, target] : nodes[0].m_values) a.firstIndex[key] = target->Index;
  return a;
}
