#pragma once
// Search texts for the fuzz targets: random strings over the characters the
// automaton gives numbers to (plus one it does not), so that scans reach deep
// nodes, wildcard probes and result lists instead of resetting at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keywords/string_match_ex.h"

// Reads the protected character table through a member pointer; no object of
// this type is ever created.
struct FuzzDictAccess : StringMatchEx {
  static const std::vector<std::uint16_t>& Dict(const StringMatchEx& m) { return m.*(&FuzzDictAccess::_dict); }
};

inline std::vector<std::u16string> FuzzTexts(const StringMatchEx& m, const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> alphabet{u'\x01'};  // never numbered: resets the scan
  const auto& dict = FuzzDictAccess::Dict(m);
  for (std::size_t c = 1; c < dict.size() && alphabet.size() < 48; ++c) {
    if (dict[c] != 0) alphabet.push_back(static_cast<char16_t>(c));
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
  for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001B3ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::u16string> texts;
  for (int t = 0; t < 6; ++t) {
    std::u16string s(next() % 48, u'\0');
    for (auto& c : s) c = alphabet[next() % alphabet.size()];
    texts.push_back(std::move(s));
  }
  return texts;
}
