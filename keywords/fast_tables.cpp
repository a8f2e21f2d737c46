#include "keywords/fast_tables.h"


#include <algorithm>
#include <cstring>  // memcpy, memcmp, strerror
#include <stdexcept>
#include <string>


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

using Tables = BaseMatchEx::FastTables;

Tables::Builder::Builder(const std::vector<std::uint16_t>& dict, const std::vector<std::int32_t>& firstIndex,
                         std::size_t nodeCount)
    : m_dict(dict),
      m_firstIndex(firstIndex),
      m_n(nodeCount),
      m_present(65536, 0),
      m_dflt(nodeCount, 0),
      m_diffStart(nodeCount + 1, 0) {
  for (std::uint16_t t : dict) m_present[t] = 1;
  m_present[0] = 0;
  m_diff.reserve(nodeCount * 2);
}

// Entries under numbers no character has are never looked up: dropped.
void Tables::Builder::AddDifference(std::size_t k, std::int32_t base, const std::uint16_t* keys,
                                    const std::int32_t* values, std::size_t count) {
  if (k != 0) {  // the root owns no cells
    m_dflt[k] = base > 0 && static_cast<std::size_t>(base) < k ? base : 0;
    for (std::size_t i = 0; i < count; ++i)
      if (m_present[keys[i]]) m_diff.emplace_back(keys[i], values[i]);
  }
  m_diffStart[k + 1] = m_diff.size();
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
