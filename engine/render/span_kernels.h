#pragma once
// SpanKernels: the inner loops of the rasterizer's span pipeline (see
// rasterizer.h), each written twice: once as plain scalar code, the
// reference, and once as vector code from one portable source (the
// compiler's vector extensions: 16 lanes of 16 bits; eight pixels a step,
// their even bytes (r, b) and odd bytes (g, a) worked on apart, or four
// pixels widened to a lane per channel for the grey shader and row ends),
// which the compiler emits for SSE2 on every x86-64, again for AVX2 chosen
// at run time where the processor has it, and for NEON on aarch64. Both
// give identical pixels: every step is the same integer arithmetic, lane
// by lane; a differential test draws a table of scenes with both.
//
//   const SpanKernels& k = SpanKernels::Get(RasterKernels::Vector);
//   k.Blend(row + x0, n, shading);                  // shade n pixels, blend them over
//
// The arithmetic (all channels 0..255, products rounded as x * y / 255):
//   shade   s = tint * texel per channel (texel white when there is none;
//           of a white texel only alpha is read); the grey shader then
//           sets r = g = b = min(255, (r*dot.r + g*dot.g + b*dot.b + 128) / 256);
//   blend   rgb = min(255, s.rgb * s.a + dst.rgb * (255 - s.a)),
//           alpha = min(255, s.a + dst.a * (255 - s.a)); for s.a = 0 this
//           keeps dst and for s.a = 255 it writes s, so the vector form
//           needs no branch per pixel;
//   copy    the shaded pixel with alpha 255, dst not read: for spans
//           known opaque (an opaque tint over an opaque texture or none).
//   bilinear  from four texels with weights wx, wy of 256:
//           (((c00 * (256-wx) + c10 * wx) * (256-wy) + (c01 * (256-wx) + c11 * wx) * wy) + 32768) / 65536.
//
// The grey shader's dot (a sum that needs 18 bits per lane, on a few
// greyed-out widgets) has one, computed in 16-bit halves; sampling at a
// position per pixel (triangles) has none: its scalar result feeds the
// vector blend. A scaled sprite's columns gather their texels one by one
// (once per texel row, kept for the output rows that read it) and mix them
// in vector code.
//
// Little-endian processors (x86-64, aarch64 as Linux and Android run it;
// a static_assert says so). Stateless; any thread.

#include <cstdint>

#include "core/types.h"

// Which form of the kernels a rasterizer runs (Rasterizer::SetKernels).
enum class RasterKernels { Vector, Scalar };

// What one span's pixels are made of.
struct SpanShading {
  Rgba8 Tint{255, 255, 255, 255};  // every pixel's colour, unless Tints is set
  const Rgba8* Tints = nullptr;     // one colour per pixel (a triangle's interpolated colours)
  const Rgba8* Texels = nullptr;    // one sample per pixel; none: white
  bool WhiteTexels = false;         // every sample's colour is white: only its alpha is read
  bool Gray = false;                // the grey shader, with Dot's weights of 256
  std::uint32_t Dot[3] = {0, 0, 0};
  // A block of rows of the same length: the next row's pixels (and
  // samples, and colours) lie this many pixels further on. A glyph or a
  // sprite on texel centres is one block: its texture rows are its samples.
  int Rows = 1;
  std::ptrdiff_t DstStride = 0, TexelStride = 0, TintStride = 0;
  // Pixels after each row's end that Blend may read, in dst and in the
  // samples, and write back unchanged (the rasterizer gives it where the
  // frame row and the texture row go on): with 7 the last pixels of a row
  // take a whole vector step whose extra lanes blend with alpha 0.
  int Slack = 0;
};

struct SpanKernels {
  // Shades `n` pixels (of each of shading.Rows rows) and blends them over `dst`.
  void (*Blend)(Rgba8* dst, int n, const SpanShading& shading);
  // Shades `n` pixels and writes them with alpha 255 (only for spans whose
  // every shaded alpha is 255).
  void (*Copy)(Rgba8* dst, int n, const SpanShading& shading);
  // `n` samples at one fixed offset (wx, wy of 256) between texel rows
  // `row0` and `row1`: sample i mixes row0[i], row0[i + 1], row1[i], row1[i + 1].
  void (*BilinearRow)(Rgba8* out, int n, const Rgba8* row0, const Rgba8* row1, std::uint32_t wx, std::uint32_t wy);
  // A scaled sprite's rows in two passes (the four-texel formula is linear
  // and rounded once, so this gives its integers): HorizontalMix mixes one
  // texel row at a position per column (`columns`: texel x times 256, the
  // low 8 bits the weight towards x + 1, clamped to width - 1) into four
  // 16-bit lanes per pixel, kept while output rows read the same texel row;
  // VerticalMix then mixes two such rows with weight `wy` into samples.
  void (*HorizontalMix)(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row);
  void (*VerticalMix)(Rgba8* out, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy);
  // VerticalMix's samples blended over `dst` as Blend would (shading.Texels
  // ignored): the vector form keeps each step's samples in registers, never
  // storing them (a scaled sprite's output row in one pass instead of two);
  // `scratch` (n samples) holds what it stores. For one colour, no grey shader.
  void (*BlendMixed)(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, Rgba8* scratch,
                     const SpanShading& shading);
  // The same two steps for a white texture (a glyph atlas, Texture2D::IsWhite)
  // by its alpha alone, one 16-bit lane per pixel: its mixed red, green and
  // blue are 255 to the bit, so these give BlendMixed's pixels (the white
  // texel blend's) from a quarter of the lanes.
  void (*HorizontalMixAlpha)(std::uint16_t* out, int n, const std::uint32_t* columns, int width, const Rgba8* row);
  void (*BlendMixedAlpha)(Rgba8* dst, int n, const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, Rgba8* scratch,
                          const SpanShading& shading);
  // Which processor's vector unit the vector form runs on ("avx2", "sse2",
  // "neon", or "scalar" for the reference), for the benchmark's report.
  const char* (*Isa)();

  [[nodiscard]] static const SpanKernels& Get(RasterKernels which) noexcept;
};
