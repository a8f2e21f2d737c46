#include "keywords/stored_rows.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "keywords/fast_tables.h"

StoredRows::StoredRows(const std::uint16_t* keys, const std::int32_t* values, const std::int32_t* start,
                       const std::vector<std::int32_t>& candidate)
    : m_base(candidate.size(), -1), m_start(candidate.size() + 1, 0) {
  const std::size_t n = candidate.size();
  std::vector<std::uint8_t> chain(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const auto kFrom = static_cast<std::size_t>(start[k]), kTo = static_cast<std::size_t>(start[k + 1]);
    const std::size_t mark = m_keys.size();
    const std::int32_t c = candidate[k];
    bool contained = false;
    if (c > 0 && static_cast<std::size_t>(c) < k && chain[static_cast<std::size_t>(c)] < kMaxChain) {
      std::size_t i = kFrom;
      std::size_t j = static_cast<std::size_t>(start[c]);
      const auto cTo = static_cast<std::size_t>(start[c + 1]);
      contained = true;
      for (;; ++i, ++j) {
        const std::size_t same = SameRowEntries(keys + i, values + i, keys + j, values + j, std::min(kTo - i, cTo - j));
        i += same;
        j += same;
        if (j == cTo) break;
        while (i < kTo && keys[i] < keys[j]) {
          m_keys.push_back(keys[i]);
          m_values.push_back(values[i]);
          ++i;
        }
        if (i == kTo || keys[i] != keys[j]) {
          contained = false;
          break;
        }
        if (values[i] != values[j]) {
          m_keys.push_back(keys[i]);
          m_values.push_back(values[i]);
        }
      }
      // Worth it only when the difference is smaller than the row.
      if (contained && (m_keys.size() - mark) + (kTo - i) < kTo - kFrom) {
        m_keys.insert(m_keys.end(), keys + i, keys + kTo);
        m_values.insert(m_values.end(), values + i, values + kTo);
        m_base[k] = c;
        chain[k] = static_cast<std::uint8_t>(chain[static_cast<std::size_t>(c)] + 1);
      } else {
        contained = false;
      }
    }
    if (!contained) {
      m_keys.resize(mark);
      m_values.resize(mark);
      m_keys.insert(m_keys.end(), keys + kFrom, keys + kTo);
      m_values.insert(m_values.end(), values + kFrom, values + kTo);
    }
    if (m_keys.size() > 0xFFFFFFFFu) throw std::length_error("too many stored transitions");
    m_start[k + 1] = static_cast<std::uint32_t>(m_keys.size());
  }
  m_keys.shrink_to_fit();
  m_values.shrink_to_fit();
}

void StoredRows::Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const {
  std::size_t chain[kMaxChain + 1];
  int depth = 0;
  chain[0] = k;
  while (m_base[chain[depth]] >= 0) {
    chain[depth + 1] = static_cast<std::size_t>(m_base[chain[depth]]);
    ++depth;
  }
  auto own = [&](std::size_t node) { return std::pair<std::size_t, std::size_t>(m_start[node], m_start[node + 1]); };
  auto [from, to] = own(chain[depth]);
  keys.assign(m_keys.begin() + static_cast<std::ptrdiff_t>(from), m_keys.begin() + static_cast<std::ptrdiff_t>(to));
  values.assign(m_values.begin() + static_cast<std::ptrdiff_t>(from),
                m_values.begin() + static_cast<std::ptrdiff_t>(to));
  std::vector<std::uint16_t> mergedKeys;
  std::vector<std::int32_t> mergedValues;
  // Each level adds keys and replaces targets; both lists are ascending.
  for (int level = depth - 1; level >= 0; --level) {
    const auto [dFrom, dTo] = own(chain[level]);
    mergedKeys.clear();
    mergedValues.clear();
    std::size_t i = 0, j = dFrom;
    while (i < keys.size() || j < dTo) {
      if (j == dTo || (i < keys.size() && keys[i] < m_keys[j])) {
        mergedKeys.push_back(keys[i]);
        mergedValues.push_back(values[i]);
        ++i;
        continue;
      }
      if (i < keys.size() && keys[i] == m_keys[j]) ++i;
      mergedKeys.push_back(m_keys[j]);
      mergedValues.push_back(m_values[j]);
      ++j;
    }
    keys.swap(mergedKeys);
    values.swap(mergedValues);
  }
}
