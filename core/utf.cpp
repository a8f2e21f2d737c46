#include "core/utf.h"

#include <cstdint>
#include <cstring>  // memcpy: the eight-byte ASCII test

// ASCII sixteen bytes a step: SSE2 on x86-64, NEON on aarch64, eight bytes
// a step in plain code elsewhere (or with SHELL_UTF_NO_VECTOR defined, the
// form the decode is tested against).
#if defined(__SSE2__) && !defined(SHELL_UTF_NO_VECTOR)
#define SHELL_UTF_SSE2 1
#include <emmintrin.h>
#elif defined(__ARM_NEON) && !defined(SHELL_UTF_NO_VECTOR)
#define SHELL_UTF_NEON 1
#include <arm_neon.h>
#endif

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

[[noreturn]] void Fail(const char* what, std::size_t offset) {
  throw UtfError(std::string(what) + " at offset " + std::to_string(offset), offset);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void Utf8ToUtf16(std::string_view in, std::u16string& result, Utf mode) {
  // Written through a pointer into room for the worst case (one unit per
  // byte), then cut: no per-character growth checks.
  result.resize(in.size());
  char16_t* out = result.data();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      // ASCII sixteen bytes a step: the block is widened and stored whole,
      // and its ASCII prefix is kept (out never passes the room: it is at
      // most i units in, and i + 16 <= n).
#if defined(SHELL_UTF_SSE2)
      while (i + 16 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        const std::size_t ascii = high ? static_cast<std::size_t>(__builtin_ctz(high)) : 16;
        out += ascii;
        i += ascii;
        if (high) break;
      }
#elif defined(SHELL_UTF_NEON)
      while (i + 16 <= n) {
        const uint8x16_t block = vld1q_u8(s + i);
        vst1q_u16(reinterpret_cast<std::uint16_t*>(out), vmovl_u8(vget_low_u8(block)));
        vst1q_u16(reinterpret_cast<std::uint16_t*>(out + 8), vmovl_high_u8(block));
        // Four bits per byte (the top bits, narrowed): the first set nibble
        // is the first byte that is not ASCII.
        const uint8x16_t top = vcgeq_u8(block, vdupq_n_u8(0x80));
        const std::uint64_t high = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(top), 4)), 0);
        const std::size_t ascii = high ? static_cast<std::size_t>(__builtin_ctzll(high)) / 4 : 16;
        out += ascii;
        i += ascii;
        if (high) break;
      }
#else
      while (i + 8 <= n) {
        std::uint64_t block;
        std::memcpy(&block, s + i, 8);
        if (block & 0x8080808080808080ull) break;
        for (int k = 0; k < 8; ++k) out[k] = s[i + k];
        out += 8;
        i += 8;
      }
#endif
      while (i < n && s[i] < 0x80) *out++ = s[i++];
      continue;
    }
    // Runs of the common three-byte form (most of the BMP, all of CJK)
    // straight: E1..EC and EE..EF need no range check beyond 80..BF.
    if (b >= 0xE1 && b != 0xED && b <= 0xEF) {
      while (i + 2 < n) {
        b = s[i];
        if (b < 0xE1 || b == 0xED || b > 0xEF || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) break;
        *out++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
        i += 3;
      }
      if (i >= n) break;
      b = s[i];
      if (b < 0x80) continue;
    }
    // Length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and code points above U+10FFFF).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b == 0xE0) { len = 3; cp = b & 0x0F; lo = 0xA0; }
    else if (b >= 0xE1 && b <= 0xEC) { len = 3; cp = b & 0x0F; }
    else if (b == 0xED) { len = 3; cp = b & 0x0F; hi = 0x9F; }
    else if (b >= 0xEE && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b == 0xF0) { len = 4; cp = b & 0x07; lo = 0x90; }
    else if (b >= 0xF1 && b <= 0xF3) { len = 4; cp = b & 0x07; }
    else if (b == 0xF4) { len = 4; cp = b & 0x07; hi = 0x8F; }
    if (len == 0) {
      if (mode == Utf::Strict) Fail("invalid UTF-8 lead byte", i);
      *out++ = kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) break;
      unsigned char c = s[i + k];
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k < len) {
      if (mode == Utf::Strict) Fail(i + k >= n ? "truncated UTF-8 sequence" : "invalid UTF-8 continuation byte", i);
      *out++ = kReplacement;  // one replacement for the maximal bad prefix
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
}

std::u16string Utf8ToUtf16(std::string_view in, Utf mode) {
  std::u16string out;
  Utf8ToUtf16(in, out, mode);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in, Utf mode) {
  std::string out;
  out.reserve(in.size() * 3);
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t u = in[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (mode == Utf::Strict) Fail("unpaired UTF-16 surrogate", i);
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}
