#include "keywords/row_kernels.h"

#include <cstring>  // memcpy: unaligned little-endian reads

#include "keywords/vector_paths.h"

RowFaults CheckRowScalar(const std::uint8_t* keys, const std::uint8_t* values, std::size_t count,
                         std::uint32_t nodeCount) noexcept {
  RowFaults faults;
  std::uint16_t previous = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t key = 0;
    std::uint32_t value = 0;
    std::memcpy(&key, keys + 2 * i, 2);
    std::memcpy(&value, values + 4 * i, 4);
    if (i > 0 && key <= previous) faults.descending = true;
    if (value >= nodeCount) faults.outside = true;
    previous = key;
  }
  return faults;
}

RowFaults CheckRow(const std::uint8_t* keys, const std::uint8_t* values, std::size_t count,
                   std::uint32_t nodeCount) noexcept {
#if KEYWORDS_VECTOR_PATHS
  if (count < 9 || nodeCount == 0) return CheckRowScalar(keys, values, count, nodeCount);
  // Entries w .. w + 7, and the key pairs (j, j + 1) for those j; the last
  // step overlaps what is done so that no entry is left over.
  const vec::U32x4 limit = vec::Splat32(nodeCount - 1);
  vec::U16x8 notAbove = vec::Zero16();
  vec::U32x4 beyond = vec::Zero32();
  const auto step = [&](std::size_t w) {
    const vec::U16x8 before = vec::Load16(keys + 2 * w);
    const vec::U16x8 after = vec::Load16(keys + 2 * w + 2);
    notAbove = vec::Or(notAbove, vec::Not16(vec::GtU16(after, before)));
    beyond = vec::Or32(beyond, vec::GtU32(vec::Load32(values + 4 * w), limit));
    beyond = vec::Or32(beyond, vec::GtU32(vec::Load32(values + 4 * w + 16), limit));
  };
  std::size_t i = 0;
  for (; i + 9 <= count; i += 8) step(i);
  if (i + 1 < count) step(count - 9);
  // The pairs checked end at key count - 1; the last target is left.
  RowFaults faults{vec::Any(notAbove), vec::Any32(beyond)};
  std::uint32_t last = 0;
  std::memcpy(&last, values + 4 * (count - 1), 4);
  if (last >= nodeCount) faults.outside = true;
  return faults;
#else
  return CheckRowScalar(keys, values, count, nodeCount);
#endif
}
