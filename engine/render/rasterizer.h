#pragma once
// Rasterizer: draws textured, vertex-coloured triangles into a texture, the
// software renderer's inner loop.
//
//   Rasterizer r(frame);                                  // a Texture2D to draw into
//   r.SetState(state);                                    // texture, shader, clip
//   r.DrawTriangle(a, b, c);                              // RasterVertex: pixels, colour, uv
//
// Coordinates are the target's pixels: x to the right, y downwards from the
// top-left corner of the top-left pixel; pixel (x, y) covers [x, x+1) x
// [y, y+1) and is sampled at its centre. Positions are snapped to 1/256 of a
// pixel and edges are tested in exact integers with the top-left rule: a
// pixel centre on an edge belongs to the triangle only when that edge is a
// top or a left one, so two triangles sharing an edge cover every pixel
// along it exactly once (no gap, no double blend). Winding does not matter.
//
// Per pixel: colour and uv are interpolated linearly; the texture is sampled
// bilinearly, clamped at its edges (uv (0,0) is its lower-left corner); the
// shader multiplies the sample by the colour (ShaderKind::Gray then replaces
// red, green and blue by dot(rgb, ColorDot.rgb)); the result is blended over
// the target: rgb = src * a + dst * (1 - a), alpha = a + dst.a * (1 - a).
// Pixels outside the state's clip rectangle are left alone. A triangle with
// a position that is not finite is skipped; positions beyond 2^20 pixels are
// pulled in to that; a colour or uv that is NaN reads as 0.
//
// DrawQuad draws a quad (corners in order) as the triangles (0, 1, 2) and
// (2, 3, 0) would be drawn; an axis-aligned one of one colour whose uv run
// along its sides (an image, a glyph) takes a rectangle path to the same
// pixels: the same coverage, and per column and row the texel position the
// triangles would interpolate there (one texel per pixel at a fractional
// position is sampled bilinearly too, not rounded to the nearest texel).
//
// Cost: proportional to the pixels of each triangle's bounding box within
// the clip; untextured draws (the white texture) skip sampling.

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"

struct RasterVertex {
  float X = 0, Y = 0;  // target pixels, y downwards
  ColorF Color = ColorF::White();
  float U = 0, V = 0;
};

// A rectangle of whole pixels, [X0, X1) x [Y0, Y1), y downwards.
struct PixelRect {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  [[nodiscard]] bool Empty() const noexcept { return X1 <= X0 || Y1 <= Y0; }
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct RasterState {
  const Texture2D* Texture = nullptr;  // none: white
  ShaderKind Shader = ShaderKind::Default;
  ColorF ColorDot = Shader::kDefaultColorDot;
  bool Clipped = false;
  PixelRect Clip;  // used when Clipped
};

class Rasterizer {
 public:
  // Subpixel precision of the snapped positions, in bits (1/256 pixel).
  static constexpr int kSubpixelBits = 8;

  explicit Rasterizer(Texture2D& target) : m_Target(target) {}

  void SetState(const RasterState& state) noexcept { m_State = state; }
  [[nodiscard]] const RasterState& State() const noexcept { return m_State; }
  void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
  void DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const RasterVertex& d);

  // Moves an upright axis-aligned quad (corners in order) that maps one
  // texel of `texture` to one pixel onto whole pixels: its first covered
  // column and row become its left and top edges, so that each pixel shows
  // one texel, sharp, as at its own size. Glyphs at a fractional position
  // (centred text) and sprites at their native size are drawn so by the
  // renderer. Returns whether it moved the quad; other quads are left as
  // they are.
  static bool SnapToPixels(RasterVertex quad[4], const Texture2D* texture);

 private:
  // The fast path of DrawQuad; false when the quad does not qualify.
  bool DrawRect(const RasterVertex* q[4]);

  Texture2D& m_Target;
  RasterState m_State;
  std::vector<std::uint32_t> m_Columns;  // DrawRect's per-column texel index and weight
};
