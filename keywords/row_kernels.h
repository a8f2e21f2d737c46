#pragma once
// The loop over transition rows that a load spends its time in, as a vector
// form and its scalar reference (...Scalar), which
// gives the same answer and which the tests compare it with on every length,
// alignment and fault position. The vector form is chosen at build time
// (keywords/vector_paths.h: SSE2, NEON, or none). Internal to keywords/.
//
// A row is a node's transitions: count keys (16-bit, strictly ascending) and
// count targets (32-bit node indices), here as little-endian bytes at any
// alignment, the way the automaton file holds them.
//
// (Each of the ...Scalar functions is a reference: same answer, no vectors.)

#include <cstddef>
#include <cstdint>

struct RowFaults {
  bool descending = false;  // some key is not above the one before it
  bool outside = false;     // some target is not below the node count
  bool operator==(const RowFaults&) const = default;
};

// Checks a stored row in place (keys: 2 * count bytes, values: 4 * count);
// which entry is at fault is left to the caller's slow path.
RowFaults CheckRow(const std::uint8_t* keys, const std::uint8_t* values, std::size_t count,
                   std::uint32_t nodeCount) noexcept;
RowFaults CheckRowScalar(const std::uint8_t* keys, const std::uint8_t* values, std::size_t count,
                         std::uint32_t nodeCount) noexcept;
