#pragma once
// The search tables that a build or load derives from the compact arrays.
// Internal to keywords/.
//
// A node's row in _nextIndex holds its own trie edges plus everything it
// inherits along its failure chain, so rows are large and mostly shared
// (50,000 words give ~60,000 nodes but ~1.7 million row entries). Here each
// row is stored as the difference from one earlier node's row (its default),
// in a double-array table, and a lookup that misses the difference goes on to
// the default. The split is derived from the rows alone and each one is
// checked entry by entry, so a lookup answers exactly what the row's
// IntDictionary would, for any file that passed the load checks.
//
// A state is a node and its base word, (base << 2) | flags. The difference
// rows live in one double-array table: node s has key t when
// cells[base + t].check is s, and the cell also holds the target's state, so
// a transition is one table read. The root owns no cells (the scans never use
// its own row), so every miss at the root falls through to firstRow.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "keywords/base_match_ex.h"

// How many leading entries two rows share (key and value), up to count;
// eight entries a step where the host allows.
std::size_t SameRowEntries(const std::uint16_t* keysA, const std::int32_t* valuesA, const std::uint16_t* keysB,
                           const std::int32_t* valuesB, std::size_t count);

struct BaseMatchEx::FastTables {
  static constexpr std::uint32_t kResults = 1;   // the node has results
  static constexpr std::uint32_t kWildcard = 2;  // the node has a wildcard transition
  static constexpr int kFlagBits = 2;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no owner / no default

  struct State {
    std::uint32_t node = 0;
    std::uint32_t word = 0;  // (base << kFlagBits) | flags
  };
  struct Cell {
    std::uint32_t check = kNone;  // owner node
    State next;
  };
  struct Info {                          // per node
    std::uint32_t fallbackNode = kNone;  // the node whose row this one's extends
    std::uint32_t fallbackWord = 0;
    std::int32_t firstLen = 0;           // length of the first result, 0 if none
    std::int32_t resBegin = 0;           // results are resLen[resBegin, resEnd)
    std::int32_t resEnd = 0;
  };

  std::vector<std::uint16_t> code;    // character -> internal key, 0 = no number (65536)
  std::vector<State> firstRow;        // internal key -> state after a miss; [0] = the root
  std::vector<Cell> cells;
  std::vector<Info> info;
  std::vector<std::uint32_t> wordOfNode;
  std::vector<std::int32_t> resLen;   // per _resultIndex entry: that keyword's length

  // The row lookup of one node, without its default.
  bool Own(std::uint32_t node, std::uint32_t word, std::uint16_t t, State& out) const noexcept {
    const Cell& cell = cells[(word >> kFlagBits) + t];
    if (cell.check != node) return false;
    out = cell.next;
    return true;
  }

  // The whole row: false when the node has no transition on t (t != 0).
  bool Next(State s, std::uint16_t t, State& out) const noexcept {
    while (true) {
      if (Own(s.node, s.word, t, out)) return true;
      const Info& in = info[s.node];
      if (in.fallbackNode == kNone) return false;
      s = {in.fallbackNode, in.fallbackWord};
    }
  }

  // Derives the tables row by row, so a load can do it while each row is
  // still in cache: AddRow(k) once rows 0..k of the stored arrays are in place
  // (and checked), in node order, then Finish. The arrays must stay where they
  // are until Finish returns.
  class Builder {
   public:
    Builder(const std::vector<std::uint16_t>& dict, const std::vector<std::int32_t>& firstIndex, std::size_t nodeCount,
            const std::uint16_t* nextKeys, const std::int32_t* nextValues, const std::int32_t* nextStart);
    void AddRow(std::size_t k);
    // Per node added so far: the earlier node whose row its row extends, 0 = none.
    [[nodiscard]] const std::vector<std::int32_t>& Defaults() const noexcept { return m_dflt; }
    [[nodiscard]] std::unique_ptr<const FastTables> Finish(const std::vector<std::int32_t>& wildcard,
                                                           const std::vector<std::int32_t>& end,
                                                           const std::vector<std::int32_t>& resultIndex,
                                                           const std::vector<int>& keywordLength);

   private:
    bool StoredLookup(std::size_t k, std::uint16_t key, std::int32_t& v) const;
    void Prepare(std::size_t k);  // row k's default candidate

    const std::vector<std::uint16_t>& m_dict;
    const std::vector<std::int32_t>& m_firstIndex;
    std::size_t m_n;
    const std::uint16_t* m_keys;
    const std::int32_t* m_values;
    const std::int32_t* m_start;
    std::vector<std::uint8_t> m_present;  // numbers some character has
    std::vector<std::int32_t> m_parent;
    std::vector<std::uint16_t> m_edge;
    std::vector<std::int32_t> m_fail;  // candidate (0 = root)
    std::vector<std::int32_t> m_dflt;  // verified default (0 = none)
    std::vector<std::size_t> m_diffStart;
    std::vector<std::pair<std::uint16_t, std::int32_t>> m_diff;
  };

  // All rows at once. The arrays must have passed the load checks (or come
  // from a build).
  static std::unique_ptr<const FastTables> Build(const std::vector<std::uint16_t>& dict,
                                                 const std::vector<std::int32_t>& firstIndex,
                                                 std::span<const std::uint16_t> nextKeys,
                                                 std::span<const std::int32_t> nextValues,
                                                 const std::vector<std::int32_t>& nextStart,
                                                 const std::vector<std::int32_t>& wildcard,
                                                 const std::vector<std::int32_t>& end,
                                                 const std::vector<std::int32_t>& resultIndex,
                                                 const std::vector<int>& keywordLength);
};
