#pragma once
// The search tables that a build or load derives from the compact arrays: a
// double-array transition table, so that each text position costs one
// dependent read. Internal to keywords/.
//
// A state word is (base << 2) | flags for one node. The transition of state s
// on internal key t is cells[(s >> 2) + t] when that cell's check equals s;
// bases are unique per node, so no other node's cell, and no empty one, can
// pass the check. The root owns no cells (the scans never use its own
// transitions), so every miss at the root falls through to firstRow.

#include <cstdint>
#include <memory>
#include <vector>

#include "keywords/base_match_ex.h"

struct BaseMatchEx::FastTables {
  static constexpr std::uint32_t kResults = 1;   // the node has results
  static constexpr std::uint32_t kWildcard = 2;  // the node has a wildcard transition
  static constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

  struct Cell {
    std::uint32_t check = kNoOwner;  // owner's state word
    std::uint32_t next = 0;          // target's state word
  };

  std::vector<std::uint16_t> code;       // character -> internal key, 0 = no number (65536)
  std::vector<std::uint32_t> firstRow;   // internal key -> state after a miss; [0] = the root
  std::vector<Cell> cells;
  std::vector<std::int32_t> nodeOfBase;  // base -> node index
  std::vector<std::uint32_t> stateOfNode;
  std::vector<std::int32_t> firstLen;    // node -> length of its first result, 0 if none

  [[nodiscard]] int Node(std::uint32_t state) const noexcept { return nodeOfBase[state >> 2]; }

  // The arrays must have passed the load checks (or come from a build).
  static std::unique_ptr<const FastTables> Build(const std::vector<std::uint16_t>& dict,
                                                 const std::vector<std::int32_t>& firstIndex,
                                                 const std::vector<std::uint16_t>& nextKeys,
                                                 const std::vector<std::int32_t>& nextValues,
                                                 const std::vector<std::int32_t>& nextStart,
                                                 const std::vector<std::int32_t>& wildcard,
                                                 const std::vector<std::int32_t>& end,
                                                 const std::vector<std::int32_t>& resultIndex,
                                                 const std::vector<int>& keywordLength);
};
