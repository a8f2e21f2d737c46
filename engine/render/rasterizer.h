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
// Why it is fast: a span pipeline. Nothing above is decided per pixel. Per
// draw (a triangle, or a quad of one colour) the stages are chosen once —
//   coverage  an axis-aligned quad (DrawQuad: almost every UI quad) is a
//             rectangle of pixel centres; a triangle's row is one run whose
//             ends come from the three edges in exact integers;
//   sampling  none (white); the texels themselves where pixel centres sit on
//             texel centres one texel apart (a glyph, a sprite at its size:
//             the whole rectangle is then one block of texture rows, with no
//             per-pixel or per-column position at all); two texel rows mixed
//             with one pair of weights for a run one texel apart but off the
//             centres; for a scaled sprite, each texel row mixed
//             horizontally once (kept while the output rows read it) and the
//             output rows mixed vertically from two of those (inside the
//             blend for a translucent one: its samples are never stored;
//             scaled text, a white atlas, by its alpha alone);
//             per pixel for a triangle. A white texture (a glyph atlas: Texture2D::IsWhite)
//             is sampled for its alpha alone;
//   shading   one colour for the draw or one per pixel, times the sample;
//             the grey shader's dot;
//   blending  copy where every pixel is known opaque (an opaque colour over
//             an opaque texture or none: dst is not read, a white one over
//             texel centres is a memcpy, no texture a fill), otherwise
//             source-over
// — and then run over whole rows by SpanKernels, in vector code that does
// eight pixels a step (four for the grey shader) with no branch per pixel:
// x86-64 SSE2, AVX2 chosen at run time, aarch64 NEON, all from one source;
// SetKernels(RasterKernels::Scalar) runs the scalar reference instead, with
// the same pixels. A glyph's pixel then costs about 10 instructions, a
// scaled sprite's about 20, a fill a fraction of one; the frame is within a
// few times the cost of copying its bytes (bench/README.md has the figures).
//
// DrawMesh draws a whole mesh (a graphic's) with the same pixels as the
// calls it stands for — SnapToPixels then DrawQuad for each quad as
// VertexStream::AddQuad lays it out, DrawTriangle for any other triangle —
// and does per mesh what those calls do per quad: the stage settings, the
// kernels, the clip, the target's pixels and the texture's opacity are
// found once; a quad's sides are looked at once to decide both its snap
// and its rectangle path, it is checked finite from its rectangle's eight
// values (not its corners' sixteen), and its colour is compared and used
// as the mesh's bytes. Drawing into the texture it samples, it falls back
// to those calls one by one (the texture changes under every draw).
//
// DrawQuad draws a quad (corners in order) as the triangles (0, 1, 2) and
// (2, 3, 0) would be drawn; an axis-aligned one of one colour whose uv run
// along its sides (an image, a glyph) takes the rectangle path to the same
// pixels: the same coverage, and per column and row the texel position the
// triangles would interpolate there (one texel per pixel at a fractional
// position is sampled bilinearly too, not rounded to the nearest texel).
//
// Cost: the pixels covered within the clip, each a few instructions (a
// triangle's pixel also one scalar bilinear fetch), plus per draw a few
// hundred instructions (a scaled or off-centre one: its columns' and rows'
// texel positions; a glyph's quad through DrawMesh under a thousand with the
// renderer's vertex work, bench/README.md). The scratch buffers grow to
// the longest span drawn and are kept: a rasterizer kept from frame to frame
// allocates nothing once warm. One rasterizer per thread.

#include <cstdint>
#include <span>
#include <vector>

#include "core/types.h"
#include "engine/render/shader.h"
#include "engine/render/span_kernels.h"
#include "engine/render/texture2d.h"

struct RasterVertex {
  float X = 0, Y = 0;  // target pixels, y downwards
  ColorF Color = ColorF::White();
  float U = 0, V = 0;
};

// A mesh's vertex as DrawMesh takes it: a RasterVertex whose colour is in
// bytes, as UI meshes keep it (the same pixels as ToColorF of it).
struct MeshVertex {
  float X = 0, Y = 0;  // target pixels, y downwards
  Rgba8 Color{255, 255, 255, 255};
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

  explicit Rasterizer(Texture2D& target) : m_Target(&target) { SetState({}); }

  // Draws into `target` from now on (the scratch buffers are kept).
  void SetTarget(Texture2D& target) noexcept { m_Target = &target; }
  // The vector kernels (the default) or the scalar reference; the pixels
  // are the same.
  void SetKernels(RasterKernels kernels) noexcept { m_Kernels = &SpanKernels::Get(kernels); }

  void SetState(const RasterState& state) noexcept;
  [[nodiscard]] const RasterState& State() const noexcept { return m_State; }
  void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
  void DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const RasterVertex& d);
  // Draws `indices` (three a triangle) into `vertices` as described above;
  // with `snap` false its quads are drawn as DrawQuad alone would. A
  // triangle with an index past the vertices is skipped.
  void DrawMesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices, bool snap = true);

  // Moves an upright axis-aligned quad (corners in order) that maps one
  // texel of `texture` to one pixel onto whole pixels: its first covered
  // column and row become its left and top edges, so that each pixel shows
  // one texel, sharp, as at its own size. Glyphs at a fractional position
  // (centred text) and sprites at their native size are drawn so by the
  // renderer. Returns whether it moved the quad; other quads are left as
  // they are.
  static bool SnapToPixels(RasterVertex quad[4], const Texture2D* texture);

 private:
  // An axis-aligned quad whose u runs along its horizontal sides and v
  // along its vertical ones: its left, right, top and bottom edges and
  // their texel coordinates (left <= right, top <= bottom).
  struct QuadRect {
    float XL, XR, YT, YB, UL, UR, VT, VB;
  };
  // Finds the rectangle of corners a, b, c, d (in order); false when the
  // quad is not one. The one look at a quad's sides.
  template <class V>
  static bool RectOf(const V& a, const V& b, const V& c, const V& d, QuadRect& r) noexcept;
  // SnapToPixels on a rectangle of a sampled texture: moves it onto whole
  // pixels where it maps one texel to one pixel; false (and unmoved) otherwise.
  static bool SnapRect(QuadRect& r, int textureWidth, int textureHeight) noexcept;

  // What every draw with the current target and state shares, found once
  // per DrawQuad or DrawTriangle call and once per DrawMesh.
  struct DrawSetup {
    Rgba8* Target;
    std::size_t Stride;
    PixelRect Box;               // the target, clipped
    const Texture2D* Texture;    // the state's, when it is sampled; else none
    const Rgba8* Texels;
    int Width, Height;           // the texture's
    bool Opaque, White;          // the texture's
  };
  [[nodiscard]] DrawSetup Setup();
  // DrawQuad's rectangle path, for one colour.
  void DrawRect(const DrawSetup& setup, const QuadRect& r, Rgba8 tint);
  void DrawTriangle(const DrawSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);

  struct Run {
    int Begin, End;  // columns from the rectangle's first
    bool Even;       // one texel apart, the texel to the right within the row
  };

  Texture2D* m_Target;
  RasterState m_State;
  SpanShading m_Shading;  // the state's shader settings, every span's start
  bool m_Textured = false;  // the state has a texture other than the white one
  const SpanKernels* m_Kernels = &SpanKernels::Get(RasterKernels::Vector);
  // Scratch kept from draw to draw, grown to the longest span seen.
  std::vector<std::uint32_t> m_Columns;  // DrawRect's texel position per column, 1/256 texel
  std::vector<std::uint32_t> m_Rows;     // and per row
  std::vector<Run> m_Runs;               // DrawRect's columns by how they are sampled
  std::vector<Rgba8> m_Samples;          // a span's samples
  std::vector<std::uint16_t> m_Mixed;    // two texel rows mixed horizontally, four lanes per pixel
  std::vector<Rgba8> m_Tints;            // a span's colours, when they vary
};
