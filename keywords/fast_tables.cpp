#include "keywords/fast_tables.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::unique_ptr<const BaseMatchEx::FastTables> BaseMatchEx::FastTables::Build(
    const std::vector<std::uint16_t>& dict, const std::vector<std::int32_t>& firstIndex,
    const std::vector<std::uint16_t>& nextKeys, const std::vector<std::int32_t>& nextValues,
    const std::vector<std::int32_t>& nextStart, const std::vector<std::int32_t>& wildcard,
    const std::vector<std::int32_t>& end, const std::vector<std::int32_t>& resultIndex,
    const std::vector<int>& keywordLength) {
  auto ft = std::make_unique<FastTables>();
  const std::size_t n = wildcard.size();

  // Renumber the character numbers by how many transitions use them, so that
  // most rows of the double array are short and pack densely. Numbers that
  // no character has can never be looked up: their transitions are dropped.
  std::vector<std::uint8_t> present(65536, 0);
  for (std::uint16_t t : dict) present[t] = 1;
  present[0] = 0;
  std::vector<std::uint32_t> freq(65536, 0);
  for (std::size_t i = static_cast<std::size_t>(nextStart[1]); i < nextKeys.size(); ++i)
    if (present[nextKeys[i]]) ++freq[nextKeys[i]];
  std::vector<std::uint16_t> order;
  for (std::uint32_t t = 1; t < 65536; ++t)
    if (present[t]) order.push_back(static_cast<std::uint16_t>(t));
  std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) { return freq[a] > freq[b]; });
  std::vector<std::uint16_t> remap(65536, 0);
  for (std::size_t r = 0; r < order.size(); ++r) remap[order[r]] = static_cast<std::uint16_t>(r + 1);
  const std::size_t maxKey = order.size();
  ft->code.resize(65536);
  for (std::size_t c = 0; c < 65536; ++c) ft->code[c] = remap[dict[c]];

  // Rows in internal keys, ascending. The root's own row is never searched.
  std::vector<std::size_t> rowStart(n + 1, 0);
  std::vector<std::pair<std::uint16_t, std::int32_t>> rows;
  rows.reserve(nextKeys.size());
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t from = rows.size();
    for (auto i = static_cast<std::size_t>(nextStart[k]); i < static_cast<std::size_t>(nextStart[k + 1]); ++i)
      if (present[nextKeys[i]]) rows.emplace_back(remap[nextKeys[i]], nextValues[i]);
    std::sort(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end());
    rowStart[k + 1] = rows.size();
  }
  rowStart[1] = 0;

  // First-fit placement in breadth-first order keeps the shallow, busiest
  // nodes close together at the front of the table.
  std::vector<std::uint32_t> base(n, 0);
  std::vector<std::uint8_t> used;       // cell taken
  std::vector<std::uint8_t> baseTaken;  // base given to a node
  auto ensure = [&](std::size_t size) {
    if (used.size() < size) {
      const std::size_t grown = std::max(size, used.size() * 2 + 1024);
      used.resize(grown, 0);
      baseTaken.resize(grown, 0);
    }
  };
  ensure(maxKey + 2);
  baseTaken[0] = 1;  // the root's
  std::size_t firstFree = 1;
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t from = rowStart[k], to = rowStart[k + 1];
    if (from == to) continue;
    const std::size_t k0 = rows[from].first;
    std::size_t f = std::max(firstFree, k0);
    std::size_t b = 0;
    while (true) {
      ensure(f + maxKey + 1);
      if (used[f]) {
        ++f;
        continue;
      }
      b = f - k0;
      bool fits = !baseTaken[b];
      for (std::size_t i = from + 1; fits && i < to; ++i) fits = !used[b + rows[i].first];
      if (fits) break;
      ++f;
    }
    base[k] = static_cast<std::uint32_t>(b);
    baseTaken[b] = 1;
    for (std::size_t i = from; i < to; ++i) used[b + rows[i].first] = 1;
    while (used[firstFree]) {
      ++firstFree;
      ensure(firstFree + maxKey + 1);
    }
  }
  std::size_t nextBase = 1;
  for (std::size_t k = 1; k < n; ++k) {
    if (rowStart[k] != rowStart[k + 1]) continue;
    while (true) {
      ensure(nextBase + maxKey + 1);
      if (!baseTaken[nextBase]) break;
      ++nextBase;
    }
    base[k] = static_cast<std::uint32_t>(nextBase);
    baseTaken[nextBase] = 1;
  }
  const std::uint32_t maxBase = n ? *std::max_element(base.begin(), base.end()) : 0;
  if (maxBase >= (1u << 30) - 1) throw std::length_error("the keyword automaton is too large for its search table");

  ft->stateOfNode.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t flags = 0;
    if (end[k] < end[k + 1]) flags |= kResults;
    if (wildcard[k] > 0) flags |= kWildcard;
    ft->stateOfNode[k] = (base[k] << 2) | flags;
  }
  ft->cells.resize(static_cast<std::size_t>(maxBase) + maxKey + 1);
  for (std::size_t k = 1; k < n; ++k)
    for (std::size_t i = rowStart[k]; i < rowStart[k + 1]; ++i)
      ft->cells[base[k] + rows[i].first] = {ft->stateOfNode[k],
                                            ft->stateOfNode[static_cast<std::size_t>(rows[i].second)]};
  ft->nodeOfBase.assign(static_cast<std::size_t>(maxBase) + 1, 0);
  for (std::size_t k = 0; k < n; ++k) ft->nodeOfBase[base[k]] = static_cast<std::int32_t>(k);

  // Falling back to the root reports nothing there, whatever the root holds.
  const std::uint32_t rootAfterMiss = ft->stateOfNode[0] & ~kResults;
  ft->firstRow.assign(maxKey + 1, rootAfterMiss);
  for (std::uint16_t t : order) {
    const std::int32_t target = firstIndex[t];
    if (target != 0) ft->firstRow[remap[t]] = ft->stateOfNode[static_cast<std::size_t>(target)];
  }

  ft->firstLen.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k)
    if (end[k] < end[k + 1])
      ft->firstLen[k] = keywordLength[static_cast<std::size_t>(resultIndex[static_cast<std::size_t>(end[k])])];
  return ft;
}
