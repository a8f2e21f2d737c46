#pragma once
// The search tables that a build or load derives from the compact arrays.
// Internal to keywords/.
//
// A node's row in _nextIndex holds its own trie edges plus everything it
// inherits along its failure chain, so rows are large and mostly shared
// (50,000 words give ~60,000 nodes but ~1.7 million row entries). Here each
// row is stored as the difference from one earlier node's row (its default,
// the failure target it inherits from), in a double-array table, and a
// lookup that misses the difference goes on to the default, so it answers
// exactly what the row's IntDictionary would. The build derives them; a
// loaded file is searched over its own rows (file_rows.h).
//
// A state is a node and its base word, (base << 2) | flags. The difference
// rows live in one double-array table: node s has key t when
// cells[base + t].check is s, and the cell also holds the target's state, so
// a transition is one table read. The root owns no cells (the scans never use
// its own row), so every miss at the root falls through to firstRow.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "keywords/base_match_ex.h"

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

  // Derives the tables from each row's difference from an earlier row:
  // AddDifference once per node in node order, then Finish.
  class Builder {
   public:
    Builder(const std::vector<std::uint16_t>& dict, const std::vector<std::int32_t>& firstIndex, std::size_t nodeCount);
    // Row k is row base (an earlier node, 0 = none) with the ascending
    // entries keys / values [0, count) added, each replacing base's entry
    // of that key.
    void AddDifference(std::size_t k, std::int32_t base, const std::uint16_t* keys, const std::int32_t* values,
                       std::size_t count);
    [[nodiscard]] std::unique_ptr<const FastTables> Finish(const std::vector<std::int32_t>& wildcard,
                                                           const std::vector<std::int32_t>& end,
                                                           const std::vector<std::int32_t>& resultIndex,
                                                           const std::vector<int>& keywordLength);

   private:
    const std::vector<std::uint16_t>& m_dict;
    const std::vector<std::int32_t>& m_firstIndex;
    std::size_t m_n;
    std::vector<std::uint8_t> m_present;  // numbers some character has
    std::vector<std::int32_t> m_dflt;     // the row each one extends (0 = none)
    std::vector<std::size_t> m_diffStart;
    std::vector<std::pair<std::uint16_t, std::int32_t>> m_diff;
  };
};
