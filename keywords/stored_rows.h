#pragma once
// StoredRows: the transition rows of a loaded automaton, each kept as what it
// adds to an earlier row it wholly contains. The file form repeats every
// inherited transition (at dictionary size that is most of the file), but
// the searches read only the derived tables, so after a load the rows are
// needed just to save them again or to inspect them: they are rebuilt one at
// a time on demand. Internal to keywords/.

#include <cstddef>
#include <cstdint>
#include <vector>

class StoredRows {
 public:
  StoredRows() = default;

  // Encodes rows 0 .. n-1 of the flat arrays (row k is [start[k],
  // start[k + 1])). candidate[k] names an earlier node whose row row k
  // probably contains, 0 for none; it is used only where the containment
  // really holds.
  StoredRows(const std::uint16_t* keys, const std::int32_t* values, const std::int32_t* start,
             const std::vector<std::int32_t>& candidate);

  [[nodiscard]] std::size_t NodeCount() const noexcept { return m_base.size(); }
  // Row k exactly as it was given, into keys / values (replaced).
  void Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const;

 private:
  // A row extends at most this many others in a chain, which bounds the cost
  // of rebuilding it.
  static constexpr int kMaxChain = 24;

  std::vector<std::int32_t> m_base;    // per node: the row it extends, -1 = stored whole
  std::vector<std::uint32_t> m_start;  // node count + 1 bounds into m_keys / m_values
  std::vector<std::uint16_t> m_keys;   // per node ascending: new keys and changed targets
  std::vector<std::int32_t> m_values;
};
