#pragma once
// IntDictionary: the transitions of one node of the compact automaton, as a
// sorted key array and a parallel value array. Lookups test the first and the
// last key before bisecting, so a node with one or two transitions never
// bisects.

#include <cstdint>
#include <map>
#include <vector>

class IntDictionary {
 public:
  IntDictionary() = default;
  // Takes both arrays as they are (keys are expected strictly ascending and
  // as many as values); last = key count - 1.
  IntDictionary(std::vector<std::uint16_t> keys, std::vector<std::int32_t> values);
  // From a map: keys ascending, last = count - 1.
  explicit IntDictionary(const std::map<std::uint16_t, std::int32_t>& dict);

  [[nodiscard]] const std::vector<std::uint16_t>& Keys() const noexcept { return _keys; }
  [[nodiscard]] const std::vector<std::int32_t>& Values() const noexcept { return _values; }
  [[nodiscard]] int Last() const noexcept { return last; }

  // false with value = 0 when the key is absent.
  bool TryGetValue(std::uint16_t key, std::int32_t& value) const noexcept;

  // The same probe over borrowed arrays: keys[0..last], values[0..last].
  static bool TryGetValue(const std::uint16_t* keys, const std::int32_t* values, int last, std::uint16_t key,
                          std::int32_t& value) noexcept;

 private:
  std::vector<std::uint16_t> _keys;
  std::vector<std::int32_t> _values;
  int last = -1;
};
