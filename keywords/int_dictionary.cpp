/*
 * Finds a key among sorted keys and returns the value stored at the same index. The member lookup
 * limits the range to entries both arrays hold, then passes raw pointers to the static probe,
 * which does the searching.
 */
#include "keywords/int_dictionary.h"

#include <algorithm>

// last is read from _keys because the keys argument is already moved from; this relies on _keys
// being declared before last.
IntDictionary::IntDictionary(std::vector<std::uint16_t> keys, std::vector<std::int32_t> values)
    : _keys(std::move(keys)), _values(std::move(values)), last(static_cast<int>(_keys.size()) - 1) {}

IntDictionary::IntDictionary(const std::map<std::uint16_t, std::int32_t>& dict) {
  _keys.reserve(dict.size());
  _values.reserve(dict.size());
  for (const auto& [key, value] : dict) {
    _keys.push_back(key);
    _values.push_back(value);
  }
  last = static_cast<int>(_keys.size()) - 1;
}

bool IntDictionary::TryGetValue(std::uint16_t key, std::int32_t& value) const noexcept {
  // A dictionary built from mismatched arrays answers only within both.
  int usable = static_cast<int>(std::min(_keys.size(), _values.size())) - 1;
  return TryGetValue(_keys.data(), _values.data(), std::min(last, usable), key, value);
}

bool IntDictionary::TryGetValue(const std::uint16_t* keys, const std::int32_t* values, int last, std::uint16_t key,
                                std::int32_t& value) noexcept {
  value = 0;
  if (last < 0) return false;
  if (keys[0] == key) {
    value = values[0];
    return true;
  }
  if (last == 0 || keys[0] > key) return false;
  if (keys[last] == key) {
    value = values[last];
    return true;
  }
  if (keys[last] < key) return false;
  if (last < 2) return false;
  // Both ends are already ruled out, so only entries strictly between lo and hi remain. Keys {2,
  // 5, 9, 12}, key 9: mid 1, then 2.
  int lo = 0;
  int hi = last;
  do {
    int mid = (lo + hi) / 2;
    if (keys[mid] == key) {
      value = values[mid];
      return true;
    }
    if (keys[mid] < key)
      lo = mid;
    else
      hi = mid;
  } while (lo + 1 < hi);
  return false;
}
