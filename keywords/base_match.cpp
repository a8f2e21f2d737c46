/*
 * Turns keyword patterns into plain keywords and those into a trie with failure links and merged
 * transitions. SetKeywords expands each pattern (parse into a skeleton and alternatives, count,
 * enumerate, drop repeats) and hands the flat list to the virtual SetKeywords2, whose version here
 * builds the trie and flattens it into TrieNode3 nodes. A keyword's position in that list is its
 * identity throughout: node results, lengths and pattern indices all use it. New state is built in
 * locals and moved into the members last, so a throw on the way leaves the old configuration
 * intact.
 */
#include "keywords/base_match.h"

#include <stdexcept>
#include <unordered_set>

#include "core/utf.h"
#include "keywords/build_stage.h"
#include "keywords/keyword_error.h"

namespace {

// A keyword for an error message: UTF-8, the wildcard shown as \0 so that the
// message stays printable.
std::string Printable(std::u16string_view text) {
  std::string out;
  std::size_t from = 0;
  // Runs one step past the end so that the text after the last wildcard is written too; that extra
  // step adds no \0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == BaseMatch::kWildcard) {
      out += Utf16ToUtf8(text.substr(from, i - from));
      if (i < text.size()) out += "\\0";
      from = i + 1;
    }
  }
  return out;
}

[[noreturn]] void ThrowPatternError(std::u16string_view pattern, const char* tail, KeywordPatternError::Fault fault,
                                    std::size_t position) {
  throw KeywordPatternError("【" + Utf16ToUtf8(pattern) + "】" + tail, std::u16string(pattern), fault, position);
}


std::size_t FirstNonWildcard(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != BaseMatch::kWildcard) return i;
  return std::u16string_view::npos;
}

}  // namespace

// Closing brackets and '|' are not tested: without an opener they are plain characters, so "a)b"
// is a verbatim keyword.
bool BaseMatch::HasMatch(std::u16string_view keyword) noexcept {
  for (char16_t c : keyword)
    if (c == u'(' || c == u'.' || c == u'?' || c == u'[' || c == u'\\') return true;
  return false;
}

// Splits a pattern into fixed characters and numbered choices. "a(b|c)d?" gives the skeleton a,
// #0, #1 with #0 = {b, c} and #1 = {empty, d}.
void BaseMatch::SeparateParameters(std::u16string_view keyword, Skeleton& stringBuilder,
                                   ParameterDict& parameterDict) {
  const std::u16string_view p = keyword;
  const std::size_t n = p.size();
  auto makeParameter = [&](std::vector<std::u16string> alternatives) {
    // The number is taken before the push, so it is the index of the list added next. The marker
    // bit lies above 16 bits and cannot collide with a character.
    stringBuilder.push_back(kParameter | static_cast<std::uint32_t>(parameterDict.size()));
    parameterDict.push_back(std::move(alternatives));
  };
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = p[i];
    if (c == u'(' || c == u'[') {
      const bool group = c == u'(';
      const char16_t close = group ? u')' : u']';
      std::vector<std::u16string> list;
      std::u16string current;
      bool closed = false;
      std::size_t j = i + 1;
      while (j < n) {
        if (p[j] == u'\\') {
          if (j + 1 >= n) break;  // a trailing backslash leaves the group open
          // In a group an escaped character extends the current alternative; in a class each
          // character is an alternative of its own.
          if (group)
            current += p[j + 1];
          else
            list.emplace_back(1, p[j + 1]);
          j += 2;
        } else if (p[j] == close) {
          closed = true;
          break;
        } else if (group && p[j] == u'|') {
          list.push_back(std::move(current));
          current.clear();
          ++j;
        } else {
          if (group)
            current += p[j];
          else
            list.emplace_back(1, p[j]);
          ++j;
        }
      }
      // The last alternative has no '|' after it and is added here. "()" therefore has one empty
      // alternative, while "[]" has none and makes the whole pattern expand to nothing.
      if (group) list.push_back(std::move(current));
      // i still stands on the opening bracket, which is the position the error reports.
      if (!closed)
        ThrowPatternError(p, group ? "出错了，最后一位不为)" : "出错了，最后一位不为]",
                          group ? KeywordPatternError::Fault::UnclosedGroup : KeywordPatternError::Fault::UnclosedClass,
                          i);
      if (j + 1 < n && p[j + 1] == u'?') {
        // The empty choice goes first, which fixes the order of the expansion: "(b|c)?" yields
        // empty, b, c.
        list.insert(list.begin(), std::u16string());
        i = j + 2;
      } else {
        i = j + 1;
      }
      makeParameter(std::move(list));
    } else if (c == u'.') {
      if (i + 1 < n && p[i + 1] == u'?') {
        makeParameter({std::u16string(), std::u16string(1, kWildcard)});
        i += 2;
      } else {
        stringBuilder.push_back(kWildcard);
        i += 1;
      }
    } else if (c == u'\\') {
      // Needs a third character: "\a?" is an optional a, whereas "\?" alone falls to the next
      // branch and is a literal question mark.
      if (i + 2 < n && p[i + 2] == u'?') {
        makeParameter({std::u16string(), std::u16string(1, p[i + 1])});
        i += 3;
      } else if (i + 1 < n) {
        stringBuilder.push_back(p[i + 1]);
        i += 2;
      } else {
        ThrowPatternError(p, "出错了，最后一位为\\", KeywordPatternError::Fault::TrailingBackslash, i);
      }
    } else {
      if (i + 1 < n && p[i + 1] == u'?') {
        makeParameter({std::u16string(), std::u16string(1, c)});
        i += 2;
      } else {
        stringBuilder.push_back(c);
        i += 1;
      }
    }
  }
}

// Enumerates combinations of parameters index..end, index outermost, as an
// odometer rather than by recursion so that a pattern with very many
// one-alternative groups cannot exhaust the stack.
void BaseMatch::KeywordBuild(const ParameterDict& parameterDict, int index, int end, std::vector<int>& keyword,
                             std::vector<std::vector<int>>& result) {
  // A parameter without alternatives allows no combination. Without this test the loop below would
  // emit choice 0 of an empty list.
  for (int k = index; k <= end; ++k)
    if (parameterDict[k].empty()) return;
  // Entries the caller already had in keyword form a prefix of each result and are all that
  // remains of it on return.
  const std::size_t base = keyword.size();
  for (int k = index; k <= end; ++k) keyword.push_back(0);
  while (true) {
    result.push_back(keyword);
    int k = end;
    // Advances the last digit and carries leftwards. With 2 and 3 alternatives the order is 00,
    // 01, 02, 10, 11, 12; a carry out of the first digit ends the enumeration.
    for (; k >= index; --k) {
      int& digit = keyword[base + (k - index)];
      if (++digit < static_cast<int>(parameterDict[k].size())) break;
      digit = 0;
    }
    if (k < index) break;
  }
  keyword.resize(base);
}

std::uint64_t BaseMatch::CountExpansions(const ParameterDict& parameterDict) noexcept {
  std::uint64_t count = 1;
  for (const auto& alternatives : parameterDict) {
    if (alternatives.empty()) return 0;
    // Tested by division before multiplying, since a wrapped product could slip under the limit:
    // 64 optional items make 2^64, which would wrap to 0.
    if (count > UINT64_MAX / alternatives.size()) return UINT64_MAX;
    count *= alternatives.size();
  }
  return count;
}

// Only parses and multiplies, so the cost follows the length of the pattern, not the size of its
// expansion.
std::uint64_t BaseMatch::ExpansionCount(std::u16string_view pattern) {
  if (!HasMatch(pattern)) return 1;
  Skeleton skeleton;
  ParameterDict parameters;
  SeparateParameters(pattern, skeleton, parameters);
  return CountExpansions(parameters);
}

std::vector<std::u16string> BaseMatch::MatchKeywordBuild(std::u16string_view keyword, std::uint64_t limit) {
  Skeleton skeleton;
  ParameterDict parameters;
  SeparateParameters(keyword, skeleton, parameters);
  // Must come before KeywordBuild, which holds every combination in memory at once. A count equal
  // to the limit is accepted.
  if (const std::uint64_t count = CountExpansions(parameters); count > limit)
    throw KeywordLimitError("pattern \"" + Printable(keyword) + "\" expands to " +
                                (count == UINT64_MAX ? std::string("more than 18446744073709551615")
                                                     : std::to_string(count)) +
                                " keywords, more than the limit of " + std::to_string(limit) +
                                " (each optional item, group or class multiplies the count by its number of choices)",
                            std::u16string(keyword), count, limit);
  // choice may be null only when the skeleton holds no parameter, as in the call for an empty
  // parameter list.
  auto substitute = [&](const std::vector<int>* choice) {
    std::u16string out;
    for (std::uint32_t item : skeleton) {
      if (item & kParameter) {
        const std::size_t k = item & ~kParameter;
        out += parameters[k][static_cast<std::size_t>((*choice)[k])];
      } else {
        out += static_cast<char16_t>(item);
      }
    }
    return out;
  };
  std::vector<std::u16string> result;
  // Reached by patterns such as "a.c" or an escaped character: special syntax, but a single
  // keyword.
  if (parameters.empty()) {
    result.push_back(substitute(nullptr));
    return result;
  }
  std::vector<int> chosen;
  std::vector<std::vector<int>> combinations;
  KeywordBuild(parameters, 0, static_cast<int>(parameters.size()) - 1, chosen, combinations);
  // Different choices can spell the same keyword: "a?a?" gives empty, a, a, aa. The first
  // occurrence stays, so the order of the combinations is kept. Repeats are dropped within one
  // pattern only, not between patterns.
  std::unordered_set<std::u16string> seen;
  for (const std::vector<int>& combination : combinations) {
    std::u16string s = substitute(&combination);
    if (seen.insert(s).second) result.push_back(std::move(s));
  }
  return result;
}

std::vector<std::u16string> BaseMatch::ExpandKeyword(std::u16string_view pattern, std::uint64_t limit) {
  if (HasMatch(pattern)) return MatchKeywordBuild(pattern, limit);
  return {std::u16string(pattern)};
}

std::vector<std::u16string> BaseMatch::ExpandMatchable(std::u16string_view pattern, std::size_t patternIndex,
                                                       std::uint64_t limit) {
  std::vector<std::u16string> expanded = ExpandKeyword(pattern, limit);
  for (const std::u16string& s : expanded) {
    // One unusable expansion refuses the entire pattern: "a?" fails because of its empty choice
    // although "a" alone would do.
    if (FirstNonWildcard(s) != std::u16string_view::npos) continue;
    throw KeywordUnusableError("keyword " + std::to_string(patternIndex) + " \"" + Printable(pattern) + "\" expands to " +
                                   (s.empty() ? std::string("the empty keyword")
                                              : "\"" + Printable(s) + "\", made only of wildcards") +
                                   ", which cannot be matched",
                               patternIndex);
  }
  return expanded;
}

// Keeps three parallel lists with one entry per expanded keyword. The patterns "a(b|c)" and "d"
// give the keywords ab, ac, d with lengths 2, 2, 1 and pattern indices 0, 0, 1.
void BaseMatch::SetKeywords(const std::vector<std::u16string>& keywords) {
  std::vector<std::u16string> patterns;
  std::vector<std::u16string> expanded;
  std::vector<int> lengths;
  std::vector<int> indices;
  BuildStage("expanding the patterns", [&] {
    patterns.assign(keywords.begin(), keywords.end());
    expanded.reserve(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      for (std::u16string& s : ExpandMatchable(patterns[i], i, m_expansionLimit)) {
        // The length is read before s is moved from below.
        lengths.push_back(static_cast<int>(s.size()));
        indices.push_back(static_cast<int>(i));
        expanded.push_back(std::move(s));
      }
    }
  });
  SetKeywords2(expanded);  // commits the automaton, or throws having changed nothing
  // These vector moves cannot throw, so the tables cannot fall out of step with the automaton just
  // committed.
  _matchKeywords = std::move(patterns);
  _keywordLength = std::move(lengths);
  _keywordIndex = std::move(indices);
}

// Works in passes that rely on one another: insert the keywords, spread the wildcards, number the
// nodes by depth, link failures, mark the nodes behind wildcards.
Trie BaseMatch::BuildFirstLayerTrieNode(const std::vector<std::u16string>& keywords) {
  Trie trie;
  TrieNode* root = &trie.Pool.emplace_back(&trie.Pool);
  // Nodes are collected by depth as they are created, which gives breadth-first order later
  // without a queue.
  std::vector<std::vector<TrieNode*>> layers;  // layers[d - 1]: nodes of depth d, in creation order
  auto created = [&](TrieNode* node, std::size_t depth) {
    node->Layer = static_cast<int>(depth);
    if (layers.size() < depth) layers.resize(depth);
    layers[depth - 1].push_back(node);
  };
  std::vector<std::size_t> starts(keywords.size());
  for (std::size_t r = 0; r < keywords.size(); ++r) {
    const std::u16string& s = keywords[r];
    // Leading wildcards are left out of the trie: ".b" is stored as the path b. Its recorded
    // length still counts them, and no edge from the root is a wildcard.
    const std::size_t start = FirstNonWildcard(s);
    if (start == std::u16string_view::npos)
      throw std::out_of_range("keyword " + std::to_string(r) + " \"" + Printable(s) +
                              "\" is empty or made only of wildcards");
    starts[r] = start;
    TrieNode* node = root;
    for (std::size_t p = start; p < s.size(); ++p) {
      TrieNode* child = node->TryGet(s[p]);
      if (!child) {
        child = node->Add(s[p]);
        created(child, p - start + 1);
      }
      node = child;
    }
    node->SetResults(static_cast<int>(r));
  }
  std::vector<TrieNode*> frontier;
  std::vector<TrieNode*> next;
  // Second pass: a wildcard also follows the literal edges beside it. For "ab" and "a.c" the node
  // ab gains a child c, so that text "abc", having taken the literal b, still reaches keyword 1.
  // All literal paths have to exist before this starts.
  for (std::size_t r = 0; r < keywords.size(); ++r) {
    const std::u16string& s = keywords[r];
    if (s.find(kWildcard) == std::u16string::npos) continue;
    frontier.assign(1, root);
    for (std::size_t p = starts[r]; p < s.size(); ++p) {
      next.clear();
      if (s[p] == kWildcard) {
        // The keyword's own wildcard child from the first pass is among these edges, so the
        // frontier does not run empty.
        for (TrieNode* f : frontier)
          for (const auto& entry : f->m_values) next.push_back(entry.second);
      } else {
        for (TrieNode* f : frontier) {
          TrieNode* child = f->TryGet(s[p]);
          if (!child) {
            child = f->Add(s[p]);
            created(child, p - starts[r] + 1);
          }
          next.push_back(child);
        }
      }
      frontier.swap(next);
    }
    for (TrieNode* f : frontier) f->SetResults(static_cast<int>(r));
  }

  trie.Nodes.reserve(trie.Pool.size());
  trie.Nodes.push_back(root);
  for (const auto& layer : layers) trie.Nodes.insert(trie.Nodes.end(), layer.begin(), layer.end());
  // Index equals the position in Nodes; the root is 0 and shallower nodes have smaller numbers.
  for (std::size_t k = 0; k < trie.Nodes.size(); ++k) trie.Nodes[k]->Index = static_cast<int>(k);

  // Failure is the node of the longest proper suffix found in the trie. The walk ends on a null
  // link, so the root's Failure must stay null until this loop is done.
  for (std::size_t k = 1; k < trie.Nodes.size(); ++k) {
    TrieNode* node = trie.Nodes[k];
    TrieNode* cur = node->Parent;
    while (true) {
      cur = cur->Failure;
      if (!cur) {
        node->Failure = root;
        break;
      }
      if (TrieNode* target = cur->TryGet(node->Char)) {
        node->Failure = target;
        // The target is shallower and was handled earlier, so its results are already complete:
        // "she" takes over "he" here.
        for (int x : target->Results) node->SetResults(x);
        break;
      }
    }
  }

  for (std::size_t k = 1; k < trie.Nodes.size(); ++k) {
    TrieNode* node = trie.Nodes[k];
    // Depth-1 nodes cannot be wildcards, because leading ones were skipped on insertion.
    if (node->Layer < 2) continue;
    // Reads the failure link before it may be cut further down in the same step.
    if (node->TryGet(kWildcard) || node->Failure->HasWildcard) node->HasWildcard = true;
    if (node->Char == kWildcard) {
      node->IsWildcard = true;
    } else if (node->Parent->IsWildcard) {
      node->IsWildcard = true;
      // Grows by one per character after the latest wildcard. A failure target no deeper than this
      // covers only text behind that wildcard, and the link is then cut to the root.
      node->WildcardLayer = node->Parent->WildcardLayer + 1;
      if (node->Failure != root && node->Failure->Layer <= node->WildcardLayer) node->Failure = root;
    }
  }
  // From here on chain walks stop by comparing with the root. The self-link also lets the walk for
  // the root node end at once.
  root->Failure = root;
  return trie;
}

void BaseMatch::SetKeywords2(const std::vector<std::u16string>& keywords) {
  Trie trie = BuildFirstLayerTrieNode(keywords);
  const TrieNode* root = trie.Nodes[0];
  // Sized once and not grown afterwards, since the nodes point at each other inside this vector.
  std::vector<TrieNode3> nodes3(trie.Nodes.size());
  // Behind a wildcard, a keyword that fits wholly into the characters after it is dropped: at
  // WildcardLayer 2 a keyword of length 2 goes, one of length 4 stays.
  auto takes = [&](const TrieNode* node, int x) {
    return !(node->IsWildcard && keywords[static_cast<std::size_t>(x)].size() <=
                                     static_cast<std::size_t>(node->WildcardLayer));
  };
  for (const TrieNode* node : trie.Nodes) {
    TrieNode3& n3 = nodes3[static_cast<std::size_t>(node->Index)];
    for (const auto& [c, child] : node->m_values) {
      if (c != kWildcard) {
        n3.Add(c, &nodes3[static_cast<std::size_t>(child->Index)]);
      } else {
        n3.HasWildcard = true;
        n3.WildcardNode = &nodes3[static_cast<std::size_t>(child->Index)];
      }
    }
    for (int x : node->Results)
      if (takes(node, x)) n3.SetResults(x);
    // Folds the edges of the suffix nodes into this one, longest suffix first. With "she" and
    // "hers", node she gets its r edge from he, so "shers" moves on without a failure step. Depth
    // falls along the chain, so behind a wildcard the walk can stop at the first node that is too
    // shallow.
    for (const TrieNode* cur = node->Failure; cur != root && (!node->IsWildcard || cur->Layer > node->WildcardLayer);
         cur = cur->Failure) {
      for (const auto& [c, child] : cur->m_values) {
        if (c != kWildcard) {
          // An edge already present came from the node itself or a longer suffix and must win over
          // this one; the wildcard target below follows the same rule.
          if (!n3.HasKey(c)) n3.Add(c, &nodes3[static_cast<std::size_t>(child->Index)]);
        } else {
          n3.HasWildcard = true;
          if (!n3.WildcardNode) n3.WildcardNode = &nodes3[static_cast<std::size_t>(child->Index)];
        }
      }
      for (int x : cur->Results)
        if (takes(node, x)) n3.SetResults(x);
    }
  }
  // Direct lookup of the root's edges by character; null means that no keyword path starts with
  // it.
  std::vector<TrieNode3*> first(65536, nullptr);
  for (const auto& [c, target] : nodes3[0].m_values) first[c] = target;
  // Moving the vector hands over its storage, so the pointers in first and between the nodes stay
  // valid. Nothing before this line touches the members.
  _nodes3 = std::move(nodes3);
  _first = std::move(first);
}
