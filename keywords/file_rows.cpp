/*
 * Copies one node's keys and targets from the stored row into the caller's arrays.
 */
#include "keywords/file_rows.h"

void FileRows::Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const {
  const std::uint8_t* row = m_base + m_nodes[k].at;
  const std::size_t count = m_nodes[k].countFlags & kCount;
  keys.resize(count);
  values.resize(count);
  if (count == 0) return;
  std::memcpy(keys.data(), row + 4, 2 * count);
  // Skips both 4-byte counts and the keys: with 3 entries, values start at row + 14.
  std::memcpy(values.data(), row + 4 + 2 * count + 4, 4 * count);
}

