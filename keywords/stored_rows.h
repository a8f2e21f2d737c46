#pragma once
// StoredRows: the transition rows of a built automaton, each kept as what it
// adds to an earlier row it wholly contains. A row holds every transition
// its failure chain folds in (at dictionary size that is most of the file),
// but the searches read only the derived tables, so a build never writes the
// whole rows: they are rebuilt one at a time, to save them or to inspect
// them. Internal to keywords/.

#include <cstddef>
#include <cstdint>
#include <vector>

class StoredRows {
 public:
  StoredRows() = default;

  // Row k is row base[k] (an earlier node, -1 = none) with the ascending
  // entries keys / values [start[k], start[k + 1]) added, each of them
  // replacing an entry of that key. A chain of more than kMaxChain bases is
  // cut by storing a row whole, which bounds the cost of rebuilding one.
  StoredRows(const std::vector<std::int32_t>& base, const std::vector<std::uint32_t>& start,
             const std::vector<std::uint16_t>& keys, const std::vector<std::int32_t>& values);

  [[nodiscard]] std::size_t NodeCount() const noexcept { return m_base.size(); }
  // Row k whole, into keys / values (replaced).
  void Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const;

 private:
  static constexpr int kMaxChain = 24;

  std::vector<std::int32_t> m_base;    // per node: the row it extends, -1 = stored whole
  std::vector<std::uint32_t> m_start;  // node count + 1 bounds into m_keys / m_values
  std::vector<std::uint16_t> m_keys;   // per node ascending: new keys and changed targets
  std::vector<std::int32_t> m_values;
};
