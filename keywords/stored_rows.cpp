/*
 * Packs sorted key/value rows as differences against earlier rows and rebuilds a single row on
 * request. The constructor appends the rows in order and closes each one's bounds before the next
 * begins, so it can already call Row on an earlier row while it is still filling the arrays. Row
 * follows the bases down to a row stored whole, then applies the differences back up with Merge.
 * The constructor's cap on chain length is what allows Row a fixed-size array.
 */
#include "keywords/stored_rows.h"

#include <stdexcept>
#include <utility>

namespace {

// a with b's entries added, b's winning on equal keys; both ascending.
void Merge(const std::vector<std::uint16_t>& aKeys, const std::vector<std::int32_t>& aValues,
           const std::uint16_t* bKeys, const std::int32_t* bValues, std::size_t bCount,
           std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) {
  keys.clear();
  values.clear();
  std::size_t i = 0, j = 0;
  while (i < aKeys.size() || j < bCount) {
    // Testing j == bCount first keeps bKeys[j] from being read past the end. Keys {2, 5} merged
    // with {5, 7} take 2 from a, then 5 and 7 from b.
    if (j == bCount || (i < aKeys.size() && aKeys[i] < bKeys[j])) {
      keys.push_back(aKeys[i]);
      values.push_back(aValues[i]);
      ++i;
      continue;
    }
    // Stepping over a's equal entry keeps each key single, so the output stays strictly ascending.
    if (i < aKeys.size() && aKeys[i] == bKeys[j]) ++i;
    keys.push_back(bKeys[j]);
    values.push_back(bValues[j]);
    ++j;
  }
}

}  // namespace

StoredRows::StoredRows(const std::vector<std::int32_t>& base, const std::vector<std::uint32_t>& start,
                       const std::vector<std::uint16_t>& keys, const std::vector<std::int32_t>& values)
    : m_base(base.size(), -1), m_start(base.size() + 1, 0) {
  const std::size_t n = base.size();
  m_keys.reserve(keys.size());
  m_values.reserve(values.size());
  std::vector<std::uint8_t> chain(n, 0);
  std::vector<std::uint16_t> wholeKeys, mergedKeys;
  std::vector<std::int32_t> wholeValues, mergedValues;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t b = base[k];
    const std::size_t from = start[k], to = start[k + 1];
    // A base that is not an earlier row counts as none. The chain length stays at most kMaxChain:
    // a base at 23 gives 24, and a base at 24 sends this row to the next branch.
    if (b >= 0 && static_cast<std::size_t>(b) < k && chain[static_cast<std::size_t>(b)] < kMaxChain) {
      m_base[k] = b;
      chain[k] = static_cast<std::uint8_t>(chain[static_cast<std::size_t>(b)] + 1);
      m_keys.insert(m_keys.end(), keys.begin() + static_cast<std::ptrdiff_t>(from), keys.begin() + static_cast<std::ptrdiff_t>(to));
      m_values.insert(m_values.end(), values.begin() + static_cast<std::ptrdiff_t>(from),
                      values.begin() + static_cast<std::ptrdiff_t>(to));
    } else if (b >= 0 && static_cast<std::size_t>(b) < k) {
      // The chain is long enough: this row starts a new one, stored whole.
      Row(static_cast<std::size_t>(b), wholeKeys, wholeValues);
      Merge(wholeKeys, wholeValues, keys.data() + from, values.data() + from, to - from, mergedKeys, mergedValues);
      m_keys.insert(m_keys.end(), mergedKeys.begin(), mergedKeys.end());
      m_values.insert(m_values.end(), mergedValues.begin(), mergedValues.end());
    } else {
      m_keys.insert(m_keys.end(), keys.begin() + static_cast<std::ptrdiff_t>(from), keys.begin() + static_cast<std::ptrdiff_t>(to));
      m_values.insert(m_values.end(), values.begin() + static_cast<std::ptrdiff_t>(from),
                      values.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Checked before the cast, which would otherwise wrap the bound and point Row at the wrong
    // entries.
    if (m_keys.size() > 0xFFFFFFFFu) throw std::length_error("too many stored transitions");
    m_start[k + 1] = static_cast<std::uint32_t>(m_keys.size());
  }
}

void StoredRows::Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const {
  // One slot for k itself plus one for each of at most kMaxChain bases.
  std::size_t chain[kMaxChain + 1];
  int depth = 0;
  chain[0] = k;
  while (m_base[chain[depth]] >= 0) {
    chain[depth + 1] = static_cast<std::size_t>(m_base[chain[depth]]);
    ++depth;
  }
  const std::size_t from = m_start[chain[depth]], to = m_start[chain[depth] + 1];
  keys.assign(m_keys.begin() + static_cast<std::ptrdiff_t>(from), m_keys.begin() + static_cast<std::ptrdiff_t>(to));
  values.assign(m_values.begin() + static_cast<std::ptrdiff_t>(from), m_values.begin() + static_cast<std::ptrdiff_t>(to));
  std::vector<std::uint16_t> mergedKeys;
  std::vector<std::int32_t> mergedValues;
  // From the row nearest the whole one up to k, so that where several levels set a key, the one
  // closest to k wins.
  for (int level = depth - 1; level >= 0; --level) {
    const std::size_t dFrom = m_start[chain[level]], dTo = m_start[chain[level] + 1];
    Merge(keys, values, m_keys.data() + dFrom, m_values.data() + dFrom, dTo - dFrom, mergedKeys, mergedValues);
    keys.swap(mergedKeys);
    values.swap(mergedValues);
  }
}
