// Every vector fast path against its scalar reference, on every length to 70,
// every alignment and a fault or a non-ASCII character at every position.
// Runs on whichever form the build chose (SSE2, NEON, or none).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/utf.h"
#include "keywords/row_kernels.h"

namespace {

// A row of count entries at byte offset shift of a buffer: keys 10, 20, ...,
// targets 0, 1, ... (all below nodeCount = count + 1).
struct Row {
  std::vector<std::uint8_t> keyBytes, valueBytes;
  const std::uint8_t* keys;
  const std::uint8_t* values;
  Row(std::size_t count, std::size_t shift) : keyBytes(shift + 2 * count + 16), valueBytes(shift + 4 * count + 16) {
    keys = keyBytes.data() + shift;
    values = valueBytes.data() + shift;
    for (std::size_t i = 0; i < count; ++i) {
      SetKey(i, static_cast<std::uint16_t>(10 * (i + 1)));
      SetValue(i, static_cast<std::uint32_t>(i));
    }
  }
  void SetKey(std::size_t i, std::uint16_t k) { std::memcpy(keyBytes.data() + (keys - keyBytes.data()) + 2 * i, &k, 2); }
  void SetValue(std::size_t i, std::uint32_t v) {
    std::memcpy(valueBytes.data() + (values - valueBytes.data()) + 4 * i, &v, 4);
  }
};

TEST(VectorPaths, CheckRowAgreesWithTheScalarForm) {
  for (std::size_t count = 0; count <= 70; ++count) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      const auto nodes = static_cast<std::uint32_t>(count + 1);
      {
        const Row row(count, shift);
        ASSERT_EQ(CheckRow(row.keys, row.values, count, nodes), RowFaults{}) << count << " at " << shift;
      }
      for (std::size_t at = 0; at < count; ++at) {
        // Each fault alone at position at: a key not above the one before,
        // an equal pair, a target at the node count and far beyond it.
        for (int fault = 0; fault < 4; ++fault) {
          Row row(count, shift);
          if (fault == 0 && at > 0) row.SetKey(at, 1);
          if (fault == 1 && at > 0) row.SetKey(at, static_cast<std::uint16_t>(10 * at));
          if (fault == 2) row.SetValue(at, nodes);
          if (fault == 3) row.SetValue(at, 0x80000000u);
          const RowFaults want = CheckRowScalar(row.keys, row.values, count, nodes);
          ASSERT_EQ(CheckRow(row.keys, row.values, count, nodes), want)
              << count << " entries at " << shift << ", fault " << fault << " at " << at;
          ASSERT_EQ(want.descending || want.outside, fault >= 2 || at > 0);
        }
      }
    }
  }
}

// The decode with its vector ASCII step against the same text decoded in
// pieces: ASCII bytes one by one, each run of other bytes by the decoder
// (which never takes the ASCII step inside such a run). A bad sequence never
// reaches past an ASCII byte, so the pieces decode as the whole does.
std::u16string Reference(std::string_view s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += static_cast<char16_t>(s[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
    out += Utf8ToUtf16(s.substr(i, j - i));
    i = j;
  }
  return out;
}

TEST(VectorPaths, Utf8DecodeAgreesWithTheScalarPieces) {
  const std::string others[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF", "\xE4\xB8", "\xED\xA0\x80"};
  std::string buffer(96, 'a');
  for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<char>('!' + k % 90);
  for (const std::string& other : others) {
    for (std::size_t shift = 0; shift < 16; ++shift) {
      for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {  // at == length: ASCII only
          std::string text = buffer.substr(0, shift + length);
          if (at < length) text.insert(shift + at, other);
          const std::string_view view(text.data() + shift, text.size() - shift);
          ASSERT_EQ(Utf8ToUtf16(view), Reference(view)) << length << " at " << shift << ", other at " << at;
        }
      }
    }
  }
  // Strict mode stops at the same byte whatever the ASCII before it.
  for (std::size_t before = 0; before <= 40; ++before) {
    try {
      (void)Utf8ToUtf16(std::string(before, 'x') + "\xE4\xB8" + "yy", Utf::Strict);
      FAIL() << before;
    } catch (const UtfError& e) {
      EXPECT_EQ(e.Offset, before);
    }
  }
}

}  // namespace
