#include "keywords/fast_tables.h"

#ifdef __SSE2__
#include <emmintrin.h>  // the row comparison, eight entries a step
#endif

#include <algorithm>
#include <cstring>  // memcpy, memcmp, strerror
#include <stdexcept>
#include <string>

#include "keywords/int_dictionary.h"

namespace {

// A bit per cell, with a fast "next free cell at or after i".
class CellBits {
 public:
  void Ensure(std::size_t cells) {
    const std::size_t words = cells / 64 + 2;
    if (m_words.size() < words) m_words.resize(std::max(words, m_words.size() * 2 + 64), 0);
  }
  [[nodiscard]] bool Test(std::size_t i) const { return (m_words[i >> 6] >> (i & 63)) & 1; }
  // Bits i .. i + 63 (Ensure(i + 128) first).
  [[nodiscard]] std::uint64_t Window(std::size_t i) const {
    const std::size_t w = i >> 6, shift = i & 63;
    const std::uint64_t low = m_words[w] >> shift;
    return shift ? low | (m_words[w + 1] << (64 - shift)) : low;
  }
  void Set(std::size_t i) { m_words[i >> 6] |= std::uint64_t{1} << (i & 63); }
  std::size_t NextClear(std::size_t i) {
    Ensure(i + 64);
    std::size_t w = i >> 6;
    std::uint64_t bits = ~m_words[w] & (~std::uint64_t{0} << (i & 63));
    while (!bits) {
      ++w;
      Ensure(w * 64 + 128);
      bits = ~m_words[w];
    }
    return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  }

 private:
  std::vector<std::uint64_t> m_words;
};

}  // namespace

// How many leading entries two rows share (key and value), up to count.
// Rows mostly repeat their default's long runs, so this is where a build
// spends its time: eight entries per step.
std::size_t SameRowEntries(const std::uint16_t* keysA, const std::int32_t* valuesA, const std::uint16_t* keysB,
                           const std::int32_t* valuesB, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i + 8 <= count; i += 8) {
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const __m128i keys = _mm_cmpeq_epi16(load(keysA + i), load(keysB + i));
    const __m128i low = _mm_cmpeq_epi32(load(valuesA + i), load(valuesB + i));
    const __m128i high = _mm_cmpeq_epi32(load(valuesA + i + 4), load(valuesB + i + 4));
    // Two mask bytes per entry, in entry order.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(keys, _mm_packs_epi32(low, high))));
    if (mask != 0xFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
  }
  if (i < count && count >= 8) {
    // The last eight entries, overlapping ones already found equal.
    const std::size_t w = count - 8;
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const __m128i keys = _mm_cmpeq_epi16(load(keysA + w), load(keysB + w));
    const __m128i low = _mm_cmpeq_epi32(load(valuesA + w), load(valuesB + w));
    const __m128i high = _mm_cmpeq_epi32(load(valuesA + w + 4), load(valuesB + w + 4));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(keys, _mm_packs_epi32(low, high))));
    return mask == 0xFFFFu ? count : w + static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
  }
#else
  while (i + 8 <= count && std::memcmp(keysA + i, keysB + i, 16) == 0 && std::memcmp(valuesA + i, valuesB + i, 32) == 0)
    i += 8;
#endif
  while (i < count && keysA[i] == keysB[i] && valuesA[i] == valuesB[i]) ++i;
  return i;
}

using Tables = BaseMatchEx::FastTables;

Tables::Builder::Builder(const std::vector<std::uint16_t>& dict, const std::vector<std::int32_t>& firstIndex,
                         std::size_t nodeCount, const std::uint16_t* nextKeys, const std::int32_t* nextValues,
                         const std::int32_t* nextStart)
    : m_dict(dict),
      m_firstIndex(firstIndex),
      m_n(nodeCount),
      m_keys(nextKeys),
      m_values(nextValues),
      m_start(nextStart),
      m_present(65536, 0),
      m_parent(nodeCount, -1),
      m_edge(nodeCount, 0),
      m_fail(nodeCount, 0),
      m_dflt(nodeCount, 0),
      m_diffStart(nodeCount + 1, 0) {
  for (std::uint16_t t : dict) m_present[t] = 1;
  m_present[0] = 0;
  m_diff.reserve(nodeCount * 2);
}

// In the stored numbering, over the stored (sorted) row.
bool Tables::Builder::StoredLookup(std::size_t k, std::uint16_t key, std::int32_t& v) const {
  const std::int32_t from = m_start[k];
  return IntDictionary::TryGetValue(m_keys + from, m_values + from, m_start[k + 1] - from - 1, key, v);
}

// Default candidates, the way failure links arise: the parent of a node is
// the smallest-index node with an entry to it, and the candidate is where
// the parent's candidate goes on the same key (or, failing that, the
// depth-1 node of that key). A candidate is kept only when it is an earlier
// node whose whole row is contained in this row; the difference is stored.
// Entries under numbers no character has are never looked up: dropped.
void Tables::Builder::Prepare(std::size_t k) {
  std::int32_t candidate = 0;
  if (m_parent[k] > 0) {
    const auto p = static_cast<std::size_t>(m_parent[k]);
    std::int32_t v = 0;
    if (m_fail[p] > 0 && StoredLookup(static_cast<std::size_t>(m_fail[p]), m_edge[k], v))
      candidate = v;
    else
      candidate = m_firstIndex[m_edge[k]];
    if (candidate < 0 || static_cast<std::size_t>(candidate) >= k) candidate = 0;
  }
  m_fail[k] = candidate;
}

void Tables::Builder::AddRow(std::size_t k) {
  if (k == 0) return;  // the root owns no cells
  Prepare(k);
  const std::uint16_t* nextKeys = m_keys;
  const std::int32_t* nextValues = m_values;
  const std::uint8_t* present = m_present.data();
  auto& diff = m_diff;
  const std::int32_t candidate = m_fail[k];
  const auto kFrom = static_cast<std::size_t>(m_start[k]), kTo = static_cast<std::size_t>(m_start[k + 1]);
  const std::size_t mark = diff.size();
  bool contained = false;
  if (candidate > 0) {
    // Both rows are sorted: one merge decides containment and the
    // difference. Long runs of shared entries go by in the inner loop.
    const auto c = static_cast<std::size_t>(candidate);
    std::size_t i = kFrom;
    std::size_t j = static_cast<std::size_t>(m_start[c]);
    const auto cTo = static_cast<std::size_t>(m_start[c + 1]);
    contained = true;
    while (true) {
      const std::size_t same =
          SameRowEntries(nextKeys + i, nextValues + i, nextKeys + j, nextValues + j, std::min(kTo - i, cTo - j));
      i += same;
      j += same;
      if (j == cTo) break;
      const std::uint16_t key = nextKeys[j];
      if (!present[key]) {
        ++j;
        continue;
      }
      while (i < kTo && nextKeys[i] < key) {
        if (present[nextKeys[i]]) diff.emplace_back(nextKeys[i], nextValues[i]);
        ++i;
      }
      if (i == kTo || nextKeys[i] != key) {
        contained = false;
        break;
      }
      if (nextValues[i] != nextValues[j]) diff.emplace_back(key, nextValues[i]);
      ++i;
      ++j;
    }
    if (contained) {
      for (; i < kTo; ++i)
        if (present[nextKeys[i]]) diff.emplace_back(nextKeys[i], nextValues[i]);
    } else {
      diff.resize(mark);
    }
  }
  if (contained) {
    m_dflt[k] = candidate;
  } else {
    for (std::size_t i = kFrom; i < kTo; ++i)
      if (present[nextKeys[i]]) diff.emplace_back(nextKeys[i], nextValues[i]);
  }
  m_diffStart[k + 1] = diff.size();
  // A node's own trie edges are in its difference (what it inherits is
  // not), and its children come later in breadth-first order; the first
  // node seen with an edge to a later node is taken as its parent.
  for (std::size_t i = mark; i < diff.size(); ++i) {
    const auto x = static_cast<std::size_t>(diff[i].second);
    if (x > k && m_parent[x] < 0) {
      m_parent[x] = static_cast<std::int32_t>(k);
      m_edge[x] = diff[i].first;
    }
  }
}

std::unique_ptr<const Tables> Tables::Build(const std::vector<std::uint16_t>& dict,
                                            const std::vector<std::int32_t>& firstIndex,
                                            std::span<const std::uint16_t> nextKeys,
                                            std::span<const std::int32_t> nextValues,
                                            const std::vector<std::int32_t>& nextStart,
                                            const std::vector<std::int32_t>& wildcard,
                                            const std::vector<std::int32_t>& end,
                                            const std::vector<std::int32_t>& resultIndex,
                                            const std::vector<int>& keywordLength) {
  Builder builder(dict, firstIndex, wildcard.size(), nextKeys.data(), nextValues.data(), nextStart.data());
  for (std::size_t k = 0; k < wildcard.size(); ++k) builder.AddRow(k);
  return builder.Finish(wildcard, end, resultIndex, keywordLength);
}

std::unique_ptr<const Tables> Tables::Builder::Finish(const std::vector<std::int32_t>& wildcard,
                                                      const std::vector<std::int32_t>& end,
                                                      const std::vector<std::int32_t>& resultIndex,
                                                      const std::vector<int>& keywordLength) {
  auto ft = std::make_unique<FastTables>();
  const std::size_t n = m_n;
  const auto& dict = m_dict;
  const auto& firstIndex = m_firstIndex;
  const auto& present = m_present;
  const auto& dflt = m_dflt;
  const auto& diffStart = m_diffStart;
  auto& diff = m_diff;

  // Renumber the character numbers by how many difference entries use them,
  // so that most rows are short and pack densely.
  std::vector<std::uint32_t> freq(65536, 0);
  for (const auto& entry : diff) ++freq[entry.first];
  std::vector<std::uint16_t> order;
  for (std::uint32_t t = 1; t < 65536; ++t)
    if (present[t]) order.push_back(static_cast<std::uint16_t>(t));
  std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) { return freq[a] > freq[b]; });
  std::vector<std::uint16_t> remap(65536, 0);
  for (std::size_t r = 0; r < order.size(); ++r) remap[order[r]] = static_cast<std::uint16_t>(r + 1);
  const std::size_t maxKey = order.size();
  ft->code.resize(65536);
  for (std::size_t c = 0; c < 65536; ++c) ft->code[c] = remap[dict[c]];
  for (auto& entry : diff) entry.first = remap[entry.first];
  for (std::size_t k = 1; k < n; ++k)
    std::sort(diff.begin() + static_cast<std::ptrdiff_t>(diffStart[k]),
              diff.begin() + static_cast<std::ptrdiff_t>(diffStart[k + 1]));
  std::vector<std::uint32_t> firstOfKey(maxKey + 1, 0);  // internal key -> depth-1 node
  for (std::uint16_t t : order) firstOfKey[remap[t]] = static_cast<std::uint32_t>(firstIndex[t]);

  // Rows go into the double array widest first (the many one- and
  // two-entry rows then fill the gaps).
  std::vector<std::uint32_t> base(n, 0);
  // A counting sort by length, ties in node order.
  std::size_t longest = 0;
  for (std::size_t k = 1; k < n; ++k) longest = std::max(longest, diffStart[k + 1] - diffStart[k]);
  std::vector<std::uint32_t> slotOfLength(longest + 2, 0);
  for (std::size_t k = 1; k < n; ++k) ++slotOfLength[longest - (diffStart[k + 1] - diffStart[k])];
  std::uint32_t offset = 0;
  for (std::uint32_t& count : slotOfLength) {
    const std::uint32_t c = count;
    count = offset;
    offset += c;
  }
  std::vector<std::uint32_t> placeOrder(slotOfLength[longest]);  // rows that own cells
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t len = diffStart[k + 1] - diffStart[k];
    if (len) placeOrder[slotOfLength[longest - len]++] = static_cast<std::uint32_t>(k);
  }
  // First fit, 64 candidate bases at a time: a base is free for the row
  // when every key's cell is, so AND-ing the key cells' free bits over a
  // window of 64 bases tests them all at once.
  CellBits used;
  constexpr std::size_t kWindows = 2048;  // then the row goes past the end
  std::size_t firstFree = 1;
  std::size_t highWater = 1;  // one past the last used cell
  // Rows of a size rarely fit where an earlier row of that size did not:
  // each size class resumes its search where its last row went.
  std::size_t resume[64] = {};
  for (const std::uint32_t k : placeOrder) {
    const std::size_t from = diffStart[k], to = diffStart[k + 1];
    const std::size_t k0 = diff[from].first;
    const std::size_t span = diff[to - 1].first;
    const int sizeClass = 63 - __builtin_clzll(to - from);
    std::size_t b = std::max(firstFree > k0 ? firstFree - k0 : 0, resume[sizeClass]);
    bool placed = false;
    for (std::size_t window = 0; window < kWindows; ++window, b += 64) {
      used.Ensure(b + span + 128);
      std::uint64_t free = ~std::uint64_t{0};
      for (std::size_t i = from; free && i < to; ++i) free &= ~used.Window(b + diff[i].first);
      if (free) {
        b += static_cast<std::size_t>(__builtin_ctzll(free));
        placed = true;
        break;
      }
    }
    if (!placed) {
      b = highWater > k0 ? highWater - k0 : 0;
      used.Ensure(b + span + 128);
    }
    base[k] = static_cast<std::uint32_t>(b);
    resume[sizeClass] = b;
    for (std::size_t i = from; i < to; ++i) used.Set(b + diff[i].first);
    highWater = std::max(highWater, b + span + 1);
    firstFree = used.NextClear(firstFree);
  }
  const std::uint32_t maxBase = n ? *std::max_element(base.begin(), base.end()) : 0;
  if (maxBase >= (1u << (32 - kFlagBits)) - 1 || highWater > 0xFFFFFFF0u - maxKey)
    throw std::length_error("the keyword automaton is too large for its search table");

  ft->wordOfNode.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t flags = 0;
    if (end[k] < end[k + 1]) flags |= kResults;
    if (wildcard[k] > 0) flags |= kWildcard;
    ft->wordOfNode[k] = (base[k] << kFlagBits) | flags;
  }
  auto stateOf = [&](std::int32_t node) {
    return State{static_cast<std::uint32_t>(node), ft->wordOfNode[static_cast<std::size_t>(node)]};
  };
  ft->cells.resize(highWater + maxKey + 1);
  for (std::size_t k = 1; k < n; ++k)
    for (std::size_t i = diffStart[k]; i < diffStart[k + 1]; ++i)
      ft->cells[base[k] + diff[i].first] = {static_cast<std::uint32_t>(k), stateOf(diff[i].second)};

  ft->resLen.resize(resultIndex.size());
  for (std::size_t r = 0; r < resultIndex.size(); ++r)
    ft->resLen[r] = keywordLength[static_cast<std::size_t>(resultIndex[r])];
  ft->info.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    Info& in = ft->info[k];
    if (dflt[k] > 0) {
      in.fallbackNode = static_cast<std::uint32_t>(dflt[k]);
      in.fallbackWord = ft->wordOfNode[static_cast<std::size_t>(dflt[k])];
    }
    in.resBegin = end[k];
    in.resEnd = end[k + 1];
    in.firstLen = end[k] < end[k + 1] ? ft->resLen[static_cast<std::size_t>(end[k])] : 0;
  }

  // Falling back to the root reports nothing there, whatever the root holds.
  const State rootAfterMiss{0, ft->wordOfNode[0] & ~kResults};
  ft->firstRow.assign(maxKey + 1, rootAfterMiss);
  for (std::size_t t = 1; t <= maxKey; ++t)
    if (firstOfKey[t] != 0) ft->firstRow[t] = stateOf(static_cast<std::int32_t>(firstOfKey[t]));
  return ft;
}
