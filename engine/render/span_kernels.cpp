#include "engine/render/span_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Vectors of 32 bytes are passed only between inlined helpers; the note
// about their calling convention without AVX does not apply. (For that
// reason they are reinterpreted with __builtin_bit_cast, never through
// std::bit_cast: unoptimised, that is a call across the clones' differing
// conventions.)
#pragma GCC diagnostic ignored "-Wpsabi"

// The vector loops are compiled for the baseline and again for AVX2; the
// loader picks the clone once, by the processor it runs on. Elsewhere
// (aarch64: NEON is the baseline) the one baseline build is the vector form.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define SHELL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SHELL_VECTOR_CLONES
#endif

namespace {

static_assert(sizeof(Rgba8) == 4, "pixels are four bytes, r g b a in memory");

// ---------------------------------------------------------------- scalar

inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) { return (a * b + 128 + ((a * b + 128) >> 8)) >> 8; }

inline void Put(Rgba8& d, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  // One store: four byte stores into a pixel that is read whole later cost
  // far more on some processors.
  const std::uint32_t packed = std::endian::native == std::endian::little ? r | g << 8 | b << 16 | a << 24
                                                                          : a | b << 8 | g << 16 | r << 24;
  d = std::bit_cast<Rgba8>(packed);
}

inline std::uint32_t GrayOf(std::uint32_t r, std::uint32_t g, std::uint32_t b, const SpanShading& s) {
  return std::min<std::uint32_t>(255, (r * s.Dot[0] + g * s.Dot[1] + b * s.Dot[2] + 128) >> 8);
}

// One pixel's shading: tint times sample, then the grey shader.
struct Shaded {
  std::uint32_t r, g, b, a;
};
inline Shaded ShadeOne(const SpanShading& s, int i) {
  const Rgba8 t = s.Tints ? s.Tints[i] : s.Tint;
  Shaded c{t.r, t.g, t.b, t.a};
  if (s.Texels) {
    const Rgba8 x = s.Texels[i];
    c.a = Mul255(c.a, x.a);
    if (!s.WhiteTexels) c = {Mul255(c.r, x.r), Mul255(c.g, x.g), Mul255(c.b, x.b), c.a};
  }
  if (s.Gray) c.r = c.g = c.b = GrayOf(c.r, c.g, c.b, s);
  return c;
}

void BlendRowScalar(Rgba8* dst, int n, const SpanShading& s) {
  for (int i = 0; i < n; ++i) {
    if (s.Texels && s.Texels[i].a == 0) continue;
    const Shaded c = ShadeOne(s, i);
    if (c.a == 0) continue;
    if (c.a == 255) {
      Put(dst[i], c.r, c.g, c.b, 255);
      continue;
    }
    const std::uint32_t keep = 255 - c.a;
    // The clamps never bite (x * a / 255 rounded is at most a); the vector
    // form goes without them.
    auto over = [&](std::uint32_t src, std::uint32_t below) {
      return std::min<std::uint32_t>(255, Mul255(src, c.a) + Mul255(below, keep));
    };
    const Rgba8 was = dst[i];
    Put(dst[i], over(c.r, was.r), over(c.g, was.g), over(c.b, was.b), std::min<std::uint32_t>(255, c.a + Mul255(was.a, keep)));
  }
}

void CopyRowScalar(Rgba8* dst, int n, const SpanShading& s) {
  for (int i = 0; i < n; ++i) {
    const Shaded c = ShadeOne(s, i);
    Put(dst[i], c.r, c.g, c.b, 255);
  }
}

// Runs `row` over each row of the block.
template <class Row>
inline void EachRow(Rgba8* dst, int n, const SpanShading& s, Row row) {
  SpanShading r = s;
  for (int y = 0; y < s.Rows; ++y) {
    row(dst, n, r);
    dst += s.DstStride;
    if (r.Texels) r.Texels += s.TexelStride;
    if (r.Tints) r.Tints += s.TintStride;
  }
}

void BlendScalar(Rgba8* dst, int n, const SpanShading& s) { EachRow(dst, n, s, &BlendRowScalar); }
void CopyScalar(Rgba8* dst, int n, const SpanShading& s) { EachRow(dst, n, s, &CopyRowScalar); }

void BilinearRowScalar(Rgba8* out, int n, const Rgba8* row0, const Rgba8* row1, std::uint32_t wx, std::uint32_t wy) {
  auto mix = [&](std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11) {
    const std::uint32_t top = c00 * (256 - wx) + c10 * wx, bottom = c01 * (256 - wx) + c11 * wx;
    return static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
  };
  for (int i = 0; i < n; ++i) {
    const Rgba8 a = row0[i], b = row0[i + 1], c = row1[i], d = row1[i + 1];
    out[i] = {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
  }
}

void HorizontalMixScalar(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row) {
  for (int i = 0; i < n; ++i) {
    const std::uint32_t iu = columns[i], wx = iu & 255;
    const int tx = static_cast<int>(iu >> 8), tx1 = std::min(tx + 1, width - 1);
    const Rgba8 a = row[tx], b = row[tx1];
    auto mix = [&](std::uint32_t c0, std::uint32_t c1) { return static_cast<std::uint16_t>(c0 * (256 - wx) + c1 * wx); };
    out[4 * i] = mix(a.r, b.r), out[4 * i + 1] = mix(a.g, b.g), out[4 * i + 2] = mix(a.b, b.b), out[4 * i + 3] = mix(a.a, b.a);
  }
}

void VerticalMixScalar(Rgba8* out, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy) {
  auto mix = [&](int k) { return static_cast<std::uint8_t>((top[k] * (256 - wy) + bottom[k] * wy + 32768) >> 16); };
  for (int i = 0; i < n; ++i) out[i] = {mix(4 * i), mix(4 * i + 1), mix(4 * i + 2), mix(4 * i + 3)};
}

void BlendMixedScalar(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, Rgba8* scratch,
                      const SpanShading& s) {
  VerticalMixScalar(scratch, n, top, bottom, wy);
  SpanShading r = s;
  r.Texels = scratch;
  r.Rows = 1;
  BlendScalar(dst, n, r);
}

void HorizontalMixAlphaScalar(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row) {
  for (int i = 0; i < n; ++i) {
    const std::uint32_t iu = columns[i], wx = iu & 255;
    const int tx = static_cast<int>(iu >> 8), tx1 = std::min(tx + 1, width - 1);
    out[i] = static_cast<std::uint16_t>(row[tx].a * (256 - wx) + row[tx1].a * wx);
  }
}

// The white samples rebuilt from their alphas, then BlendMixed's blend.
void BlendMixedAlphaScalar(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, Rgba8* scratch,
                           const SpanShading& s) {
  for (int i = 0; i < n; ++i)
    scratch[i] = {255, 255, 255, static_cast<std::uint8_t>((top[i] * (256 - wy) + bottom[i] * wy + 32768) >> 16)};
  SpanShading r = s;
  r.Texels = scratch;
  r.Rows = 1;
  BlendScalar(dst, n, r);
}

const char* ScalarIsa() { return "scalar"; }

// ---------------------------------------------------------------- vector

// Four pixels, one 16-bit lane per channel.
using U16 = std::uint16_t __attribute__((vector_size(32)));
using U8 = std::uint8_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline U16 Load4(const Rgba8* p) {
  U8 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, U16);
}
[[gnu::always_inline]] inline void Store4(Rgba8* p, U16 v) {
  const U8 b = __builtin_convertvector(v, U8);
  std::memcpy(static_cast<void*>(p), &b, sizeof b);
}
[[gnu::always_inline]] inline U16 Splat(std::uint16_t v) { return U16{} + v; }
[[gnu::always_inline]] inline U16 Pixel4(Rgba8 p) {
  return U16{p.r, p.g, p.b, p.a, p.r, p.g, p.b, p.a, p.r, p.g, p.b, p.a, p.r, p.g, p.b, p.a};
}
// x * y / 255 rounded, as Mul255: every intermediate fits 16 bits.
[[gnu::always_inline]] inline U16 Mul(U16 a, U16 b) {
  const U16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
// (t * (256 - wy) + b * wy + 32768) >> 16 for t, b at most 255 * 256, in
// 16 bits: with t = 256 th + tl (and b alike), H = th (256 - wy) + bh wy
// and L = tl (256 - wy) + bl wy both fit, and the result is
// (H + (L >> 8) + 128) >> 8, whose sum is at most 65,408.
[[gnu::always_inline]] inline U16 MixRows(U16 t, U16 b, U16 w0, U16 w1) {
  const U16 high = (t >> 8) * w0 + (b >> 8) * w1, low = (t & 255) * w0 + (b & 255) * w1;
  return (high + (low >> 8) + 128) >> 8;
}

[[gnu::always_inline]] inline U16 AlphaOf(U16 v) {
  return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}
constexpr U16 kAlphaLanes = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
[[gnu::always_inline]] inline U16 kAlphaLanesMask() { return U16{0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff}; }
[[gnu::always_inline]] inline U16 DotLanes(const SpanShading& s) {
  const auto r = static_cast<std::uint16_t>(s.Dot[0]), g = static_cast<std::uint16_t>(s.Dot[1]), b = static_cast<std::uint16_t>(s.Dot[2]);
  return U16{r, g, b, 0, r, g, b, 0, r, g, b, 0, r, g, b, 0};
}

// The grey shader on four shaded pixels: (r*dot.r + g*dot.g + b*dot.b +
// 128) / 256 needs 18 bits, so each product is split at bit 8 and the high
// and low parts summed apart, which gives the same integer in 16 bits.
[[gnu::always_inline]] inline U16 Gray4(U16 c, U16 dot) {
  const U16 p = c * dot, hi = p >> 8, lo = p & 255;
  auto sum3 = [](U16 v) {
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12) +
           __builtin_shufflevector(v, v, 1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13) +
           __builtin_shufflevector(v, v, 2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
  };
  U16 g = sum3(hi) + ((sum3(lo) + 128) >> 8);
  g = g < 255 ? g : Splat(255);
  return (g & ~kAlphaLanesMask()) | (c & kAlphaLanesMask());
}

// The first `rest` (1 to 3) pixels at p, the other lanes 0; and back. Made
// of whole 4- and 8-byte moves into vector lanes: a vector load of bytes
// just stored one by one would wait for them.
using U64x2 = std::uint64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline U16 LoadPart(const Rgba8* p, int rest) {
  std::uint64_t lo = 0, hi = 0;
  if (rest >= 2) {
    std::memcpy(&lo, p, 8);
  } else {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    lo = x;
  }
  if (rest == 3) {
    std::uint32_t x;
    std::memcpy(&x, p + 2, 4);
    hi = x;
  }
  return __builtin_convertvector(std::bit_cast<U8>(U64x2{lo, hi}), U16);
}
[[gnu::always_inline]] inline void StorePart(Rgba8* p, U16 v, int rest) {
  const U64x2 q = std::bit_cast<U64x2>(__builtin_convertvector(v, U8));
  const std::uint64_t lo = q[0];
  if (rest >= 2) {
    std::memcpy(static_cast<void*>(p), &lo, 8);
  } else {
    const auto x = static_cast<std::uint32_t>(lo);
    std::memcpy(static_cast<void*>(p), &x, 4);
  }
  if (rest == 3) {
    const auto x = static_cast<std::uint32_t>(q[1]);
    std::memcpy(static_cast<void*>(p + 2), &x, 4);
  }
}

// Runs `step(dst, tints, texels, rest)` over each row of the block four
// pixels at a time (rest 4), then over the last one to three pixels of the
// row with partial loads and stores, so that they see the same code.
template <bool kTints, bool kTexels, class Step>
[[gnu::always_inline]] inline void Over4(Rgba8* dst, int n, const SpanShading& s, Step step) {
  const Rgba8* tints = s.Tints;
  const Rgba8* texels = s.Texels;
  for (int y = 0; y < s.Rows; ++y, dst += s.DstStride, tints += kTints ? s.TintStride : 0, texels += kTexels ? s.TexelStride : 0) {
    int i = 0;
    // (No offset is applied to a pointer that is null.)
    auto at = [](const Rgba8* p, int k) { return p ? p + k : p; };
    for (; i + 4 <= n; i += 4) step(dst + i, at(tints, i), at(texels, i), 4);
    if (i < n) step(dst + i, at(tints, i), at(texels, i), n - i);
  }
}

template <bool kTints, bool kTexels, bool kGray>
[[gnu::always_inline]] inline U16 Source4(U16 tint, U16 dot, const Rgba8* tints, const Rgba8* texels, int rest) {
  U16 c = tint;
  if constexpr (kTints) c = rest == 4 ? Load4(tints) : LoadPart(tints, rest);
  if constexpr (kTexels) c = Mul(c, rest == 4 ? Load4(texels) : LoadPart(texels, rest));
  if constexpr (kGray) c = Gray4(c, dot);
  return c;
}

template <bool kTints, bool kTexels, bool kGray>
[[gnu::always_inline]] inline void BlendBody(Rgba8* dst, int n, const SpanShading& s) {
  const U16 tint = Pixel4(s.Tint), dot = DotLanes(s), k255 = Splat(255);
  Over4<kTints, kTexels>(dst, n, s, [&](Rgba8* d, const Rgba8* tints, const Rgba8* texels, int rest) {
    const U16 src = Source4<kTints, kTexels, kGray>(tint, dot, tints, texels, rest);
    const U16 a = AlphaOf(src);
    const U16 below = rest == 4 ? Load4(d) : LoadPart(d, rest);
    // The alpha lane's source is 255, so it comes out as a + dst.a * (255 - a).
    // No clamp: x * a / 255 rounded is at most a, so each sum is at most 255.
    const U16 out = Mul(src | kAlphaLanes, a) + Mul(below, k255 - a);
    if (rest == 4) Store4(d, out);
    else StorePart(d, out, rest);
  });
}

template <bool kTints, bool kTexels, bool kGray>
[[gnu::always_inline]] inline void CopyBody(Rgba8* dst, int n, const SpanShading& s) {
  const U16 tint = Pixel4(s.Tint), dot = DotLanes(s);
  Over4<kTints, kTexels>(dst, n, s, [&](Rgba8* d, const Rgba8* tints, const Rgba8* texels, int rest) {
    const U16 out = Source4<kTints, kTexels, kGray>(tint, dot, tints, texels, rest) | kAlphaLanes;
    if (rest == 4) Store4(d, out);
    else StorePart(d, out, rest);
  });
}

// Without the grey shader, eight pixels a step in a layout that needs no
// widening: the 32 bytes read as sixteen 16-bit lanes, lane 2k holding
// pixel k's r (low byte) and g, lane 2k + 1 its b and a. The even bytes
// (r, b) and the odd ones (g, a) are taken apart with a mask and a shift,
// each worked on in 16 bits, and put back together.
using P8 = std::uint16_t __attribute__((vector_size(32)));
static_assert(std::endian::native == std::endian::little, "the even-and-odd byte layout reads r, b in the low bytes");

[[gnu::always_inline]] inline P8 Load8(const Rgba8* p) {
  P8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void Store8(Rgba8* p, P8 v) { std::memcpy(static_cast<void*>(p), &v, sizeof v); }
[[gnu::always_inline]] inline P8 Mul8(P8 a, P8 b) {
  const P8 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
// Each pixel's alpha (the odd lanes of the odd bytes) in both its lanes.
[[gnu::always_inline]] inline P8 Alpha8(P8 odd) {
  return __builtin_shufflevector(odd, odd, 1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
}
constexpr P8 kOddAlpha = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
// Lanes of the first k pixels all ones, the rest zero, for k = 0 .. 8.
constexpr P8 kFirstPixels[9] = {
    {}, {0xffff, 0xffff}, {0xffff, 0xffff, 0xffff, 0xffff}, {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}};
constexpr P8 kOddAlphaWord = {0, 0xff00, 0, 0xff00, 0, 0xff00, 0, 0xff00, 0, 0xff00, 0, 0xff00, 0, 0xff00, 0, 0xff00};

// Runs step(dst, tints, texels) over each row of the block eight pixels at
// a time, and `tail` (the four-pixel form, which gives the same integers)
// over the last one to seven pixels of a row.
// With kMasked (blending: a lane of alpha 0 leaves its pixel as it was)
// and room after the row (Slack), the last pixels take one whole step
// told how many of its pixels count; otherwise `tail` does them.
template <bool kTints, bool kTexels, bool kMasked, class Step, class Tail>
[[gnu::always_inline]] inline void Over8(Rgba8* dst, int n, const SpanShading& s, Step step, Tail tail) {
  const Rgba8* tints = s.Tints;
  const Rgba8* texels = s.Texels;
  SpanShading row = s;
  row.Rows = 1;
  for (int y = 0; y < s.Rows; ++y, dst += s.DstStride, tints += kTints ? s.TintStride : 0, texels += kTexels ? s.TexelStride : 0) {
    int i = 0;
    auto at = [](const Rgba8* p, int k) { return p ? p + k : p; };  // no offset on a null pointer
    // The rows of a block lie a frame's and a texture's width apart, too far
    // for the processor to guess: ask for the next two rows' lines now.
    if (y + 2 < s.Rows) {
      __builtin_prefetch(dst + 2 * s.DstStride, 1);
      if constexpr (kTexels) __builtin_prefetch(texels + 2 * s.TexelStride, 0);
    }
    for (; i + 8 <= n; i += 8) step(dst + i, at(tints, i), at(texels, i), 8);
    if (i == n) continue;
    if (kMasked && !kTints && s.Slack >= 7) {
      step(dst + i, nullptr, at(texels, i), n - i);  // a whole step, the lanes past the end left as they are
      continue;
    }
    row.Tints = at(tints, i);
    row.Texels = at(texels, i);
    tail(dst + i, n - i, row);
  }
}

// The shaded source of eight pixels, as its even and odd bytes.
template <bool kTints, bool kTexels, bool kWhite = false>
[[gnu::always_inline]] inline void Source8(P8 tintEven, P8 tintOdd, const Rgba8* tints, const Rgba8* texels, P8& even, P8& odd) {
  even = tintEven, odd = tintOdd;
  if constexpr (kTints) {
    const P8 t = Load8(tints);
    even = t & 255, odd = t >> 8;
  }
  if constexpr (kTexels) {
    const P8 x = Load8(texels);
    // A white texel leaves r, g, b as the tint: only the odd bytes (g, a)
    // are multiplied, and of those only alpha changes (g * 255 / 255 is g).
    if (!kWhite) even = Mul8(even, x & 255);
    odd = Mul8(odd, x >> 8);
  }
}

// Whether every lane is 0.
[[gnu::always_inline]] inline bool AllZero(const P8& v) {
  // The two halves or'ed in one vector step, then two 64-bit words.
  using Half = std::uint16_t __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  const Half lo = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), hi = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const Words w = std::bit_cast<Words>(lo | hi);
  return (w[0] | w[1]) == 0;
}

// Source-over of eight shaded pixels (their even and odd bytes) onto d.
// With kSkip, eight pixels of alpha 0 (a sprite's clear corners) leave dst
// as it is and eight of 255 (a sprite's inside) are the source itself:
// both skip the blend, with the same integers.
template <bool kSkip = false>
[[gnu::always_inline]] inline void Over8Pixels(Rgba8* d, P8 even, P8 odd, int count, P8 k255) {
  // Pixels at and past `count` get alpha 0, which leaves them as they are.
  const P8 a = Alpha8(odd) & kFirstPixels[count];
  if constexpr (kSkip) {
    if (AllZero(a)) return;
    if (AllZero(a ^ k255)) {
      Store8(d, even | (odd | kOddAlpha) << 8);
      return;
    }
  }
  const P8 keep = k255 - a, below = Load8(d);
  // The alpha lane's source is 255, so it comes out as a + dst.a * (255 - a);
  // no clamp: x * a / 255 rounded is at most a, so each sum is at most 255.
  const P8 outEven = Mul8(even, a) + Mul8(below & 255, keep);
  const P8 outOdd = Mul8(odd | kOddAlpha, a) + Mul8(below >> 8, keep);
  Store8(d, outEven | outOdd << 8);
}

template <bool kTints, bool kTexels, bool kWhite = false>
[[gnu::always_inline]] inline void BlendBody8(Rgba8* dst, int n, const SpanShading& s) {
  P8 te, to;
  for (int k = 0; k < 16; k += 2) te[k] = s.Tint.r, te[k + 1] = s.Tint.b, to[k] = s.Tint.g, to[k + 1] = s.Tint.a;
  const P8 k255 = P8{} + 255;
  Over8<kTints, kTexels, true>(dst, n, s, [&](Rgba8* d, const Rgba8* tints, const Rgba8* texels, int count) {
    P8 even, odd;
    Source8<kTints, kTexels, kWhite>(te, to, tints, texels, even, odd);
    Over8Pixels(d, even, odd, count, k255);
  }, [](Rgba8* d, int rest, const SpanShading& r) { BlendBody<kTints, kTexels, false>(d, rest, r); });
}

template <bool kTints, bool kTexels>
[[gnu::always_inline]] inline void CopyBody8(Rgba8* dst, int n, const SpanShading& s) {
  P8 te, to;
  for (int k = 0; k < 16; k += 2) te[k] = s.Tint.r, te[k + 1] = s.Tint.b, to[k] = s.Tint.g, to[k + 1] = s.Tint.a;
  Over8<kTints, kTexels, false>(dst, n, s, [&](Rgba8* d, const Rgba8* tints, const Rgba8* texels, int) {
    P8 even, odd;
    Source8<kTints, kTexels>(te, to, tints, texels, even, odd);
    Store8(d, even | odd << 8 | kOddAlphaWord);
  }, [](Rgba8* d, int rest, const SpanShading& r) { CopyBody<kTints, kTexels, false>(d, rest, r); });
}

template <bool kTints, bool kTexels, bool kGray>
[[gnu::always_inline]] inline void BlendAny(Rgba8* dst, int n, const SpanShading& s) {
  if constexpr (kGray) BlendBody<kTints, kTexels, true>(dst, n, s);
  else BlendBody8<kTints, kTexels>(dst, n, s);
}
template <bool kTints, bool kTexels, bool kGray>
[[gnu::always_inline]] inline void CopyAny(Rgba8* dst, int n, const SpanShading& s) {
  if constexpr (kGray) CopyBody<kTints, kTexels, true>(dst, n, s);
  else CopyBody8<kTints, kTexels>(dst, n, s);
}

// One clone pair per combination: the stage choice is made once per span.
#define SHELL_SPAN_VARIANT(name, body, tints, texels, gray) \
  SHELL_VECTOR_CLONES void name(Rgba8* d, int n, const SpanShading& s) { body<tints, texels, gray>(d, n, s); }
// The glyph stage: one colour over the alphas of a white atlas.
SHELL_VECTOR_CLONES void BlendWhiteTexels(Rgba8* d, int n, const SpanShading& s) { BlendBody8<false, true, true>(d, n, s); }
SHELL_SPAN_VARIANT(BlendTint, BlendAny, false, false, false)
SHELL_SPAN_VARIANT(BlendTints, BlendAny, true, false, false)
SHELL_SPAN_VARIANT(BlendTexels, BlendAny, false, true, false)
SHELL_SPAN_VARIANT(BlendTintsTexels, BlendAny, true, true, false)
SHELL_SPAN_VARIANT(BlendTintGray, BlendAny, false, false, true)
SHELL_SPAN_VARIANT(BlendTintsGray, BlendAny, true, false, true)
SHELL_SPAN_VARIANT(BlendTexelsGray, BlendAny, false, true, true)
SHELL_SPAN_VARIANT(BlendTintsTexelsGray, BlendAny, true, true, true)
SHELL_SPAN_VARIANT(CopyTints, CopyAny, true, false, false)
SHELL_SPAN_VARIANT(CopyTexels, CopyAny, false, true, false)
SHELL_SPAN_VARIANT(CopyTintsTexels, CopyAny, true, true, false)
SHELL_SPAN_VARIANT(CopyTintsGray, CopyAny, true, false, true)
SHELL_SPAN_VARIANT(CopyTexelsGray, CopyAny, false, true, true)
SHELL_SPAN_VARIANT(CopyTintsTexelsGray, CopyAny, true, true, true)
#undef SHELL_SPAN_VARIANT

// One colour, eight pixels a store (a loop over four-byte structs is not
// turned into vector stores by the compiler).
SHELL_VECTOR_CLONES void FillVector(Rgba8* dst, int n, Rgba8 c) {
  using Pixels8 = std::uint32_t __attribute__((vector_size(32)));
  const Pixels8 eight = Pixels8{} + std::bit_cast<std::uint32_t>(c);
  int i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(static_cast<void*>(dst + i), &eight, sizeof eight);
  for (; i < n; ++i) dst[i] = c;
}

void BlendVector(Rgba8* dst, int n, const SpanShading& s) {
  using Fn = void (*)(Rgba8*, int, const SpanShading&);
  static constexpr Fn kBy[8] = {&BlendTint, &BlendTints, &BlendTexels, &BlendTintsTexels,
                                &BlendTintGray, &BlendTintsGray, &BlendTexelsGray, &BlendTintsTexelsGray};
  if (s.WhiteTexels && s.Texels && !s.Tints && !s.Gray) return BlendWhiteTexels(dst, n, s);
  kBy[(s.Tints ? 1 : 0) | (s.Texels ? 2 : 0) | (s.Gray ? 4 : 0)](dst, n, s);
}

void CopyVector(Rgba8* dst, int n, const SpanShading& s) {
  if (!s.Tints && !s.Texels) {
    // One colour (the grey shader applied to it once).
    const Shaded c = ShadeOne(s, 0);
    const Rgba8 fill{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b), 255};
    return EachRow(dst, n, s, [&](Rgba8* d, int count, const SpanShading&) { FillVector(d, count, fill); });
  }
  if (!s.Tints && !s.Gray && s.Tint == Rgba8{255, 255, 255, 255}) {
    // White times opaque texels.
    return EachRow(dst, n, s, [](Rgba8* d, int count, const SpanShading& r) {
      std::memcpy(static_cast<void*>(d), r.Texels, static_cast<std::size_t>(count) * sizeof(Rgba8));
    });
  }
  using Fn = void (*)(Rgba8*, int, const SpanShading&);
  static constexpr Fn kBy[8] = {nullptr, &CopyTints, &CopyTexels, &CopyTintsTexels,
                                nullptr, &CopyTintsGray, &CopyTexelsGray, &CopyTintsTexelsGray};
  kBy[(s.Tints ? 1 : 0) | (s.Texels ? 2 : 0) | (s.Gray ? 4 : 0)](dst, n, s);
}

SHELL_VECTOR_CLONES void BilinearRowVector(Rgba8* out, int n, const Rgba8* row0, const Rgba8* row1, std::uint32_t wx,
                                           std::uint32_t wy) {
  const auto x1 = static_cast<std::uint16_t>(wx), x0 = static_cast<std::uint16_t>(256 - wx);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    // Each row's mix fits 16 bits (at most 255 * 256); the vertical one needs 32.
    const U16 top = Load4(row0 + i) * x0 + Load4(row0 + i + 1) * x1;
    const U16 bottom = Load4(row1 + i) * x0 + Load4(row1 + i + 1) * x1;
    Store4(out + i, MixRows(top, bottom, Splat(static_cast<std::uint16_t>(256 - wy)), Splat(static_cast<std::uint16_t>(wy))));
  }
  if (i < n) BilinearRowScalar(out + i, n - i, row0 + i, row1 + i, wx, wy);
}

// Four pixels of HorizontalMix from columns c0..c3.
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline U16 Mix4(U32x4 c, int width, const Rgba8* row) {
  // The texels are gathered one by one into whole vectors (lane inserts,
  // not stores to memory that a wider load would wait on); their mix is
  // four pixels at a time.
  auto texel = [&](int k, int plus) {
    const int tx = static_cast<int>(c[k] >> 8);
    return std::bit_cast<std::uint32_t>(row[std::min(tx + plus, width - 1)]);
  };
  const U32x4 left{texel(0, 0), texel(1, 0), texel(2, 0), texel(3, 0)};
  const U32x4 right{texel(0, 1), texel(1, 1), texel(2, 1), texel(3, 1)};
  // Each weight (the low 16 bits of its column) into its pixel's four lanes.
  using U16x8 = std::uint16_t __attribute__((vector_size(16)));
  const U16x8 w8 = std::bit_cast<U16x8>(c & 255);
  const U16 wx = __builtin_shufflevector(w8, w8, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
  const U16 l = __builtin_convertvector(std::bit_cast<U8>(left), U16), r = __builtin_convertvector(std::bit_cast<U8>(right), U16);
  return l * (Splat(256) - wx) + r * wx;
}

// The first `rest` (1 to 3) pixels' lanes of a row of mixed lanes, the
// others 0; and back. A pixel's four lanes are one 8-byte word, moved whole
// into and out of its vector lane (a vector load of words just stored one
// by one through memory would wait for them).
using U64x4 = std::uint64_t __attribute__((vector_size(32)));
[[gnu::always_inline]] inline U16 LoadLanesPart(const std::uint16_t* p, int rest) {
  std::uint64_t w[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    if (k < rest) std::memcpy(&w[k], p + 4 * k, 8);
  const U64x4 words{w[0], w[1], w[2], 0};
  return __builtin_bit_cast(U16, words);
}
[[gnu::always_inline]] inline void StoreLanesPart(std::uint16_t* p, const U16& v, int rest) {
  const U64x4 w = __builtin_bit_cast(U64x4, v);
  for (int k = 0; k < 3; ++k)
    if (k < rest) {
      const std::uint64_t x = w[k];
      std::memcpy(p + 4 * k, &x, 8);
    }
}

// Mix4 where no column is the row's last texel: each column's two texels
// are neighbours, fetched as one 8-byte word, and need no clamp.
[[gnu::always_inline]] inline U16 Mix4Inside(U32x4 c, const Rgba8* row) {
  std::uint64_t pair[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&pair[k], row + (c[k] >> 8), 8);
  using U32x8 = std::uint32_t __attribute__((vector_size(32)));
  const U64x4 words{pair[0], pair[1], pair[2], pair[3]};
  const U32x8 both = __builtin_bit_cast(U32x8, words);
  const U32x4 left = __builtin_shufflevector(both, both, 0, 2, 4, 6), right = __builtin_shufflevector(both, both, 1, 3, 5, 7);
  using U16x8 = std::uint16_t __attribute__((vector_size(16)));
  const U16x8 w8 = std::bit_cast<U16x8>(c & 255);
  const U16 wx = __builtin_shufflevector(w8, w8, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
  const U16 l = __builtin_convertvector(std::bit_cast<U8>(left), U16), r = __builtin_convertvector(std::bit_cast<U8>(right), U16);
  return l * (Splat(256) - wx) + r * wx;
}

SHELL_VECTOR_CLONES void HorizontalMixVector(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row) {
  int i = 0;
  // Texel x of the row's last texel, in every lane: columns before it read
  // their right neighbour unclamped.
  const U32x4 last = U32x4{} + static_cast<std::uint32_t>(width - 1);
  for (; i + 4 <= n; i += 4) {
    U32x4 c;
    std::memcpy(&c, columns + i, sizeof c);
    const U64x2 inside = std::bit_cast<U64x2>((c >> 8) < last);
    const U16 mixed = (inside[0] & inside[1]) == ~std::uint64_t{0} ? Mix4Inside(c, row) : Mix4(c, width, row);
    std::memcpy(out + 4 * i, &mixed, sizeof mixed);
  }
  if (i == n) return;
  // The row's last one to three pixels (a narrow slice's whole row): the
  // same step, its missing columns standing in as the first one.
  const int rest = n - i;
  const U32x4 c{columns[i], columns[i + (rest > 1 ? 1 : 0)], columns[i + (rest > 2 ? 2 : 0)], columns[i]};
  StoreLanesPart(out + 4 * i, Mix4(c, width, row), rest);
}

// The vertical mix of one vector of lanes; with weight 0 it is the top
// row rounded, (t + 128) >> 8 (MixRows' integer with w0 = 256, w1 = 0),
// the bottom row not read.
template <bool kTopOnly>
[[gnu::always_inline]] inline U16 MixLanes(const std::uint16_t* top, const std::uint16_t* bottom, const U16& w0, const U16& w1) {
  U16 t;
  std::memcpy(&t, top, sizeof t);
  if constexpr (kTopOnly) {
    return (t + 128) >> 8;
  } else {
    U16 b;
    std::memcpy(&b, bottom, sizeof b);
    return MixRows(t, b, w0, w1);
  }
}

template <bool kTopOnly>
[[gnu::always_inline]] inline void VerticalMixBody(Rgba8* out, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy) {
  const U16 w1 = Splat(static_cast<std::uint16_t>(wy)), w0 = Splat(static_cast<std::uint16_t>(256 - wy));
  int i = 0;
  for (; i + 4 <= n; i += 4) Store4(out + i, MixLanes<kTopOnly>(top + 4 * i, bottom + 4 * i, w0, w1));
  if (i == n) return;
  const int rest = n - i;
  const U16 t = LoadLanesPart(top + 4 * i, rest), b = LoadLanesPart(bottom + 4 * i, rest);
  StorePart(out + i, MixRows(t, b, w0, w1), rest);
}

SHELL_VECTOR_CLONES void VerticalMixVector(Rgba8* out, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy) {
  if (wy == 0) VerticalMixBody<true>(out, n, top, bottom, wy);
  else VerticalMixBody<false>(out, n, top, bottom, wy);
}

// BlendMixed's eight-pixel steps; with kWhite a white tint (255 times a
// sample is the sample: no multiply), with kTopOnly a row of weight 0.
template <bool kWhite, bool kTopOnly>
[[gnu::always_inline]] inline int BlendMixedBody(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy,
                                                 const SpanShading& s) {
  const U16 w1 = Splat(static_cast<std::uint16_t>(wy)), w0 = Splat(static_cast<std::uint16_t>(256 - wy));
  P8 te, to;
  for (int k = 0; k < 16; k += 2) te[k] = s.Tint.r, te[k + 1] = s.Tint.b, to[k] = s.Tint.g, to[k + 1] = s.Tint.a;
  const P8 k255 = P8{} + 255;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // Eight samples a channel a lane (r g b a, r g b a, ...), VerticalMix's
    // integers, regrouped into the even (r, b) and odd (g, a) bytes.
    const U16 m0 = MixLanes<kTopOnly>(top + 4 * i, bottom + 4 * i, w0, w1);
    const U16 m1 = MixLanes<kTopOnly>(top + 4 * i + 16, bottom + 4 * i + 16, w0, w1);
    const P8 even = __builtin_shufflevector(m0, m1, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const P8 odd = __builtin_shufflevector(m0, m1, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    if constexpr (kWhite) Over8Pixels<true>(dst + i, even, odd, 8, k255);
    else Over8Pixels<true>(dst + i, Mul8(te, even), Mul8(to, odd), 8, k255);
  }
  return i;
}

SHELL_VECTOR_CLONES void BlendMixedVector(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy,
                                          Rgba8* scratch, const SpanShading& s) {
  const bool white = s.Tint == Rgba8{255, 255, 255, 255};
  const int i = white ? (wy == 0 ? BlendMixedBody<true, true>(dst, n, top, bottom, wy, s) : BlendMixedBody<true, false>(dst, n, top, bottom, wy, s))
                      : (wy == 0 ? BlendMixedBody<false, true>(dst, n, top, bottom, wy, s) : BlendMixedBody<false, false>(dst, n, top, bottom, wy, s));
  if (i == n) return;
  VerticalMixVector(scratch, n - i, top + 4 * i, bottom + 4 * i, wy);
  SpanShading r = s;
  r.Texels = scratch;
  r.Rows = 1;
  BlendBody<false, true, false>(dst + i, n - i, r);
}

// Eight alphas, one 16-bit lane each.
using A8 = std::uint16_t __attribute__((vector_size(16)));

SHELL_VECTOR_CLONES void HorizontalMixAlphaVector(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row) {
  using U32x8 = std::uint32_t __attribute__((vector_size(32)));
  const U32x8 last = U32x8{} + static_cast<std::uint32_t>(width - 1);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    U32x8 c;
    std::memcpy(&c, columns + i, sizeof c);
    using U64x4v = std::uint64_t __attribute__((vector_size(32)));
    const auto below = (c >> 8) < last;
    const U64x4v inside = __builtin_bit_cast(U64x4v, below);
    if ((inside[0] & inside[1] & inside[2] & inside[3]) != ~std::uint64_t{0}) {
      HorizontalMixAlphaScalar(out + i, 8, columns + i, width, row);  // the row's last texel among them: clamped
      continue;
    }
    // Each column's two texels as one 8-byte word; their alphas are its
    // bytes 3 and 7.
    std::uint64_t pair[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&pair[k], row + (c[k] >> 8), 8);
    const U64x4v p0{pair[0], pair[1], pair[2], pair[3]}, p1{pair[4], pair[5], pair[6], pair[7]};
    const U32x8 a0 = __builtin_bit_cast(U32x8, p0) >> 24, a1 = __builtin_bit_cast(U32x8, p1) >> 24;
    // Lanes: left, right, left, right ... of columns 0-3, then 4-7.
    const U32x8 left = __builtin_shufflevector(a0, a1, 0, 2, 4, 6, 8, 10, 12, 14), right = __builtin_shufflevector(a0, a1, 1, 3, 5, 7, 9, 11, 13, 15);
    const A8 l = __builtin_convertvector(left, A8), r = __builtin_convertvector(right, A8);
    const A8 wx = __builtin_convertvector(c & 255, A8);
    const A8 mixed = l * ((A8{} + 256) - wx) + r * wx;
    std::memcpy(out + i, &mixed, sizeof mixed);
  }
  if (i < n) HorizontalMixAlphaScalar(out + i, n - i, columns + i, width, row);
}

SHELL_VECTOR_CLONES void BlendMixedAlphaVector(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy,
                                               Rgba8* scratch, const SpanShading& s) {
  const A8 w1 = A8{} + static_cast<std::uint16_t>(wy), w0 = A8{} + static_cast<std::uint16_t>(256 - wy);
  P8 te, to;
  for (int k = 0; k < 16; k += 2) te[k] = s.Tint.r, te[k + 1] = s.Tint.b, to[k] = s.Tint.g, to[k + 1] = s.Tint.a;
  const P8 k255 = P8{} + 255;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    A8 t, b;
    std::memcpy(&t, top + i, sizeof t);
    std::memcpy(&b, bottom + i, sizeof b);
    // MixRows' integers, eight alphas at a time.
    const A8 high = (t >> 8) * w0 + (b >> 8) * w1, low = (t & 255) * w0 + (b & 255) * w1;
    const A8 alpha = (high + (low >> 8) + 128) >> 8;
    // The odd bytes of eight white samples: green 255, then the alpha.
    const P8 sample = __builtin_shufflevector(alpha, A8{} + 255, 8, 0, 8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 8, 6, 8, 7);
    // The tint times white is the tint (the even bytes as they are).
    Over8Pixels<true>(dst + i, te, Mul8(to, sample), 8, k255);
  }
  if (i == n) return;
  // The last one to seven pixels: their samples stored, then the four-pixel blend.
  for (int k = i; k < n; ++k)
    scratch[k - i] = {255, 255, 255, static_cast<std::uint8_t>((top[k] * (256 - wy) + bottom[k] * wy + 32768) >> 16)};
  SpanShading r = s;
  r.Texels = scratch;
  r.Rows = 1;
  BlendBody<false, true, false>(dst + i, n - i, r);
}

const char* VectorIsa() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#elif defined(__aarch64__)
  return "neon";
#else
  return "generic";
#endif
}

}  // namespace

const SpanKernels& SpanKernels::Get(RasterKernels which) noexcept {
  static constexpr SpanKernels kScalar{&BlendScalar, &CopyScalar, &BilinearRowScalar, &HorizontalMixScalar, &VerticalMixScalar, &BlendMixedScalar,
                                        &HorizontalMixAlphaScalar, &BlendMixedAlphaScalar, &ScalarIsa};
  static constexpr SpanKernels kVector{&BlendVector, &CopyVector, &BilinearRowVector, &HorizontalMixVector, &VerticalMixVector, &BlendMixedVector,
                                        &HorizontalMixAlphaVector, &BlendMixedAlphaVector, &VectorIsa};
  return which == RasterKernels::Scalar ? kScalar : kVector;
}
