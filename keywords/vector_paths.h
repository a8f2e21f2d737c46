#pragma once
// The few vector operations the keyword engine's fast paths use, in one
// form per processor: SSE2 on x86-64, NEON on aarch64. Internal to keywords/.
//
// One switch: KEYWORDS_VECTOR_PATHS is 1 where the build has one of the two
// and 0 otherwise, or when the build defines KEYWORDS_NO_VECTOR_PATHS; each
// fast path keeps its scalar form (the ...Scalar function beside it), which
// is what runs at 0 and what the tests compare the vector form with.
//
// Lanes are in memory order; a lane mask has bit i set for lane i.

#include <cstdint>

#if !defined(KEYWORDS_NO_VECTOR_PATHS) && defined(__SSE2__)
#define KEYWORDS_VECTOR_PATHS 1
#include <emmintrin.h>
#elif !defined(KEYWORDS_NO_VECTOR_PATHS) && defined(__ARM_NEON)
#define KEYWORDS_VECTOR_PATHS 1
#include <arm_neon.h>
#else
#define KEYWORDS_VECTOR_PATHS 0
#endif

#if KEYWORDS_VECTOR_PATHS
namespace vec {

#if defined(__SSE2__)
using U16x8 = __m128i;  // eight 16-bit lanes
using U32x4 = __m128i;  // four 32-bit lanes

inline U16x8 Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline U32x4 Load32(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store16(void* p, U16x8 v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void Store32(void* p, U32x4 v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline U16x8 Splat16(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
inline U32x4 Splat32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
inline U16x8 Zero16() { return _mm_setzero_si128(); }
inline U32x4 Zero32() { return _mm_setzero_si128(); }
inline U16x8 Or(U16x8 a, U16x8 b) { return _mm_or_si128(a, b); }
inline U16x8 And(U16x8 a, U16x8 b) { return _mm_and_si128(a, b); }
// All-ones lanes where the comparison holds.
inline U16x8 Eq16(U16x8 a, U16x8 b) { return _mm_cmpeq_epi16(a, b); }
inline U32x4 Eq32(U32x4 a, U32x4 b) { return _mm_cmpeq_epi32(a, b); }
// Unsigned comparisons as signed ones with the top bits flipped.
inline U16x8 GtU16(U16x8 a, U16x8 b) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  return _mm_cmpgt_epi16(_mm_xor_si128(a, flip), _mm_xor_si128(b, flip));
}
inline U32x4 GtU32(U32x4 a, U32x4 b) {
  const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
  return _mm_cmpgt_epi32(_mm_xor_si128(a, flip), _mm_xor_si128(b, flip));
}
inline U16x8 Not16(U16x8 a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
// Two masks of four 32-bit lanes as one of eight 16-bit lanes (saturation
// keeps all-ones and zero as they are).
inline U16x8 Narrow(U32x4 low, U32x4 high) { return _mm_packs_epi32(low, high); }
inline U32x4 Or32(U32x4 a, U32x4 b) { return _mm_or_si128(a, b); }
inline bool Any(U16x8 v) { return _mm_movemask_epi8(v) != 0; }
inline bool Any32(U32x4 v) { return _mm_movemask_epi8(v) != 0; }
// One bit per 16-bit lane of a comparison result.
inline unsigned Mask16(U16x8 v) {
  const auto bytes = static_cast<unsigned>(_mm_movemask_epi8(v));
  // Keep the even bits and pack them: lane i's bit is byte 2i's.
  unsigned m = bytes & 0x5555u;
  m = (m | (m >> 1)) & 0x3333u;
  m = (m | (m >> 2)) & 0x0F0Fu;
  m = (m | (m >> 4)) & 0x00FFu;
  return m;
}
#else  // NEON
using U16x8 = uint16x8_t;
using U32x4 = uint32x4_t;

inline U16x8 Load16(const void* p) { return vld1q_u16(static_cast<const std::uint16_t*>(p)); }
inline U32x4 Load32(const void* p) { return vld1q_u32(static_cast<const std::uint32_t*>(p)); }
inline void Store16(void* p, U16x8 v) { vst1q_u16(static_cast<std::uint16_t*>(p), v); }
inline void Store32(void* p, U32x4 v) { vst1q_u32(static_cast<std::uint32_t*>(p), v); }
inline U16x8 Splat16(std::uint16_t x) { return vdupq_n_u16(x); }
inline U32x4 Splat32(std::uint32_t x) { return vdupq_n_u32(x); }
inline U16x8 Zero16() { return vdupq_n_u16(0); }
inline U32x4 Zero32() { return vdupq_n_u32(0); }
inline U16x8 Or(U16x8 a, U16x8 b) { return vorrq_u16(a, b); }
inline U16x8 And(U16x8 a, U16x8 b) { return vandq_u16(a, b); }
inline U16x8 Eq16(U16x8 a, U16x8 b) { return vceqq_u16(a, b); }
inline U32x4 Eq32(U32x4 a, U32x4 b) { return vceqq_u32(a, b); }
inline U16x8 GtU16(U16x8 a, U16x8 b) { return vcgtq_u16(a, b); }
inline U32x4 GtU32(U32x4 a, U32x4 b) { return vcgtq_u32(a, b); }
inline U16x8 Not16(U16x8 a) { return vmvnq_u16(a); }
inline U16x8 Narrow(U32x4 low, U32x4 high) { return vcombine_u16(vmovn_u32(low), vmovn_u32(high)); }
inline U32x4 Or32(U32x4 a, U32x4 b) { return vorrq_u32(a, b); }
inline bool Any(U16x8 v) { return vmaxvq_u16(v) != 0; }
inline bool Any32(U32x4 v) { return vmaxvq_u32(v) != 0; }
inline unsigned Mask16(U16x8 v) {
  const uint16x8_t bit = {1, 2, 4, 8, 16, 32, 64, 128};
  return vaddvq_u16(vandq_u16(v, bit));
}
#endif

// Lanes of a and b equal: a lane mask.
inline unsigned MaskEq16(U16x8 a, U16x8 b) { return Mask16(Eq16(a, b)); }

}  // namespace vec
#endif
