#include "engine/render/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << Rasterizer::kSubpixelBits;

struct Fixed {
  std::int64_t x, y;
};

// Positions beyond this many pixels from the origin are pulled in to it, so
// that the edge products stay far inside 64 bits.
constexpr float kMaxCoordinate = 1 << 20;

// One coordinate in 1/256 pixel, rounded half away from zero as llround
// would (and exactly: a float times 256 within 2^28 plus a half needs under
// 53 bits), without its call.
inline std::int64_t SnapCoordinate(float c) {
  const double d = static_cast<double>(std::clamp(c, -kMaxCoordinate, kMaxCoordinate)) * kOne;
  // Plus or minus a half (exact), then towards zero: no branch.
  return static_cast<std::int64_t>(d + std::copysign(0.5, d));
}

Fixed Snap(const RasterVertex& v) { return {SnapCoordinate(v.X), SnapCoordinate(v.Y)}; }

// std::round without its call, for the texel edges below (beyond 2^52 and
// for NaN, x is its own answer).
inline double RoundHalfAway(double x) {
  if (!(std::abs(x) < 4503599627370496.0)) return x;
  return static_cast<double>(x >= 0 ? static_cast<std::int64_t>(x + 0.5) : -static_cast<std::int64_t>(-x + 0.5));
}

bool Finite(const RasterVertex& v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// A texel coordinate clamped to [0, max]; NaN reads as 0.
inline float ClampTexel(float t, float max) { return t > 0 ? (t < max ? t : max) : 0.0f; }

// An edge a->b as E(p) = A * p.x + B * p.y + C, positive on the inside.
struct Edge {
  std::int64_t A, B, C;
  Edge(Fixed a, Fixed b) : A(-(b.y - a.y)), B(b.x - a.x), C(-(A * a.x + B * a.y)) {
    // Top-left: a pixel centre exactly on the edge counts only for a left edge
    // (going up the screen) or a top one (horizontal, going right); the bias
    // turns ">= 0" into "> 0" for the others.
    const bool topLeft = (b.y - a.y) < 0 || ((b.y - a.y) == 0 && (b.x - a.x) > 0);
    if (!topLeft) C -= 1;
  }
  [[nodiscard]] std::int64_t At(std::int64_t x, std::int64_t y) const { return A * x + B * y + C; }
};

inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) { return (a * b + 128 + ((a * b + 128) >> 8)) >> 8; }

// 0..255 rounded; NaN reads as 0.
inline std::uint8_t ToByte(float v) { return v > 0 ? static_cast<std::uint8_t>((v < 255 ? v : 255.0f) + 0.5f) : 0; }

// A value interpolated over the triangle: f(x, y) = dx * x + dy * y + at00,
// x and y in pixels.
struct Plane {
  float dx = 0, dy = 0, at00 = 0;
  [[nodiscard]] float At(float x, float y) const { return dx * x + dy * y + at00; }
};

// Bilinear in 8-bit fixed point from texel (tx, ty) towards (tx1, ty1) with
// weights wx, wy of 256; the result's channels are 0..255.
inline Rgba8 Bilinear(const Rgba8* texels, int tw, int tx, int ty, int tx1, int ty1, std::uint32_t wx, std::uint32_t wy) {
  const Rgba8 t00 = texels[ty * tw + tx], t10 = texels[ty * tw + tx1];
  const Rgba8 t01 = texels[ty1 * tw + tx], t11 = texels[ty1 * tw + tx1];
  auto mix = [&](std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11) {
    const std::uint32_t top = c00 * (256 - wx) + c10 * wx, bottom = c01 * (256 - wx) + c11 * wx;
    return static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
  };
  const std::uint8_t a = mix(t00.a, t10.a, t01.a, t11.a);
  if (a == 0) return {};  // most of a glyph's box: skip the colour
  return {mix(t00.r, t10.r, t01.r, t11.r), mix(t00.g, t10.g, t01.g, t11.g), mix(t00.b, t10.b, t01.b, t11.b), a};
}

// The stages' settings common to every span of a draw.
SpanShading ShadingOf(const RasterState& state) {
  SpanShading s;
  s.Gray = state.Shader == ShaderKind::Gray;
  auto weight = [](float w) { return static_cast<std::uint32_t>(std::clamp(w, 0.0f, 1.0f) * 256 + 0.5f); };
  s.Dot[0] = weight(state.ColorDot.r);
  s.Dot[1] = weight(state.ColorDot.g);
  s.Dot[2] = weight(state.ColorDot.b);
  return s;
}

// Floor division for a positive divisor.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The steps k >= 0 at which w + step * k >= 0, as [lo, hi] (hi < lo: none).
inline void InsideSteps(std::int64_t w, std::int64_t step, std::int64_t& lo, std::int64_t& hi) {
  if (step > 0) {
    if (w < 0) lo = std::max(lo, FloorDiv(-w + step - 1, step));
  } else if (step < 0) {
    hi = w < 0 ? -1 : std::min(hi, w / -step);
  } else if (w < 0) {
    hi = -1;
  }
}

bool Sampled(const Texture2D* tex) {
  return tex != nullptr && tex != Texture2D::WhiteTexture().get() && tex->Width() > 0 && tex->Height() > 0;
}

}  // namespace

void Rasterizer::SetState(const RasterState& state) noexcept {
  m_State = state;
  m_Shading = ShadingOf(state);
  m_Textured = state.Texture != nullptr && state.Texture != Texture2D::WhiteTexture().get();
}

Rasterizer::DrawSetup Rasterizer::Setup() {
  DrawSetup s{};
  s.Target = m_Target->MutablePixels().data();
  s.Stride = static_cast<std::size_t>(m_Target->Width());
  s.Box = {0, 0, m_Target->Width(), m_Target->Height()};
  if (m_State.Clipped)
    s.Box = {std::max(s.Box.X0, m_State.Clip.X0), std::max(s.Box.Y0, m_State.Clip.Y0), std::min(s.Box.X1, m_State.Clip.X1),
             std::min(s.Box.Y1, m_State.Clip.Y1)};
  const Texture2D* tex = m_State.Texture;
  if (m_Textured && tex->Width() > 0 && tex->Height() > 0) {
    s.Texture = tex;
    s.Texels = tex->Pixels().data();
    s.Width = tex->Width();
    s.Height = tex->Height();
    s.Opaque = tex->IsOpaque();
    s.White = tex->IsWhite();
  }
  return s;
}

void Rasterizer::DrawTriangle(const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
  if (!Finite(va) || !Finite(vb) || !Finite(vc)) return;
  DrawTriangle(Setup(), va, vb, vc);
}

void Rasterizer::DrawTriangle(const DrawSetup& setup, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
  const RasterVertex* v[3] = {&va, &vb, &vc};
  Fixed p[3] = {Snap(va), Snap(vb), Snap(vc)};
  std::int64_t area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (area == 0) return;
  if (area < 0) {  // make the inside positive for every edge
    std::swap(p[1], p[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }

  const PixelRect& box = setup.Box;
  const std::int64_t minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
  const std::int64_t minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
  // Pixels whose centre (x + 1/2) may lie in [min, max].
  auto firstPixel = [](std::int64_t lo) { return static_cast<int>(std::clamp<std::int64_t>((lo - kOne / 2 + kOne - 1) >> kSubpixelBits, -1, 1 << 20)); };
  auto lastPixel = [](std::int64_t hi) { return static_cast<int>(std::clamp<std::int64_t>((hi - kOne / 2) >> kSubpixelBits, -2, 1 << 20)); };
  const int x0 = std::max(box.X0, firstPixel(minX)), x1 = std::min(box.X1 - 1, lastPixel(maxX));
  const int y0 = std::max(box.Y0, firstPixel(minY)), y1 = std::min(box.Y1 - 1, lastPixel(maxY));
  if (x0 > x1 || y0 > y1) return;

  // E0 is the edge opposite vertex 0, so E0 / area is vertex 0's weight.
  const Edge e0(p[1], p[2]), e1(p[2], p[0]), e2(p[0], p[1]);
  // Attribute planes from the weights of vertices 1 and 2: f = f0 + (f1 - f0) b1 + (f2 - f0) b2,
  // with b = E / area and E linear in pixel coordinates times kOne.
  const double k = static_cast<double>(kOne) / static_cast<double>(area);
  const double b1dx = static_cast<double>(e1.A) * k, b1dy = static_cast<double>(e1.B) * k;
  const double b2dx = static_cast<double>(e2.A) * k, b2dy = static_cast<double>(e2.B) * k;
  const double b1c = static_cast<double>(e1.C) / static_cast<double>(area), b2c = static_cast<double>(e2.C) / static_cast<double>(area);
  auto plane = [&](float f0, float f1, float f2) {
    const double d1 = f1 - f0, d2 = f2 - f0;
    return Plane{static_cast<float>(d1 * b1dx + d2 * b2dx), static_cast<float>(d1 * b1dy + d2 * b2dy),
                 static_cast<float>(f0 + d1 * b1c + d2 * b2c)};
  };

  const ColorF c0 = v[0]->Color, c1 = v[1]->Color, c2 = v[2]->Color;
  const bool flat = c0 == c1 && c1 == c2;
  const Plane pr = plane(c0.r * 255, c1.r * 255, c2.r * 255), pg = plane(c0.g * 255, c1.g * 255, c2.g * 255);
  const Plane pb = plane(c0.b * 255, c1.b * 255, c2.b * 255), pa = plane(c0.a * 255, c1.a * 255, c2.a * 255);
  const Rgba8 flatColor{ToByte(c0.r * 255), ToByte(c0.g * 255), ToByte(c0.b * 255), ToByte(c0.a * 255)};

  const bool sampled = setup.Texture != nullptr;
  const int tw = sampled ? setup.Width : 1, th = sampled ? setup.Height : 1;
  // Texel space: u * width - 1/2 across, (1 - v) * height - 1/2 down (texel centres on integers).
  const Plane pu = plane(v[0]->U * static_cast<float>(tw) - 0.5f, v[1]->U * static_cast<float>(tw) - 0.5f,
                         v[2]->U * static_cast<float>(tw) - 0.5f);
  const Plane pv = plane((1 - v[0]->V) * static_cast<float>(th) - 0.5f, (1 - v[1]->V) * static_cast<float>(th) - 0.5f,
                         (1 - v[2]->V) * static_cast<float>(th) - 0.5f);
  const Rgba8* texels = setup.Texels;
  const float maxU = static_cast<float>(tw - 1), maxV = static_cast<float>(th - 1);

  // The stages, chosen once for the triangle: a flat colour or one per
  // pixel, a bilinear sample per pixel or none, then blend (or copy where
  // every pixel is known opaque).
  SpanShading shading = m_Shading;
  shading.Tint = flatColor;
  shading.WhiteTexels = sampled && setup.White;
  const bool opaque = flat && flatColor.a == 255 && (!sampled || setup.Opaque);
  const SpanKernels& kernels = *m_Kernels;
  const auto blend = opaque ? kernels.Copy : kernels.Blend;
  if (flat && flatColor.a == 0) return;
  const std::size_t longest = static_cast<std::size_t>(x1 - x0 + 1);
  if (sampled && m_Samples.size() < longest) m_Samples.resize(longest);
  if (!flat && m_Tints.size() < longest) m_Tints.resize(longest);

  Rgba8* target = setup.Target;
  const std::size_t stride = setup.Stride;
  const std::int64_t s0 = e0.A * kOne, s1 = e1.A * kOne, s2 = e2.A * kOne;
  for (int y = y0; y <= y1; ++y) {
    const std::int64_t cy = (static_cast<std::int64_t>(y) << kSubpixelBits) + kOne / 2;
    const std::int64_t cx = (static_cast<std::int64_t>(x0) << kSubpixelBits) + kOne / 2;
    // Coverage: a triangle's row is one run of pixels, found from each
    // edge's value at the row's first pixel in exact integers.
    std::int64_t lo = 0, hi = x1 - x0;
    InsideSteps(e0.At(cx, cy), s0, lo, hi);
    InsideSteps(e1.At(cx, cy), s1, lo, hi);
    InsideSteps(e2.At(cx, cy), s2, lo, hi);
    if (lo > hi) continue;
    const int x = x0 + static_cast<int>(lo), n = static_cast<int>(hi - lo + 1);
    const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
    if (!flat) {
      float r = pr.At(fx, fy), g = pg.At(fx, fy), b = pb.At(fx, fy), a = pa.At(fx, fy);
      for (int i = 0; i < n; ++i, r += pr.dx, g += pg.dx, b += pb.dx, a += pa.dx) m_Tints[static_cast<std::size_t>(i)] = {ToByte(r), ToByte(g), ToByte(b), ToByte(a)};
      shading.Tints = m_Tints.data();
    }
    if (sampled) {
      float u = pu.At(fx, fy), vv = pv.At(fx, fy);
      for (int i = 0; i < n; ++i, u += pu.dx, vv += pv.dx) {
        const auto iu = static_cast<int>(ClampTexel(u, maxU) * 256), iv = static_cast<int>(ClampTexel(vv, maxV) * 256);
        const int tx = iu >> 8, ty = iv >> 8;
        m_Samples[static_cast<std::size_t>(i)] = Bilinear(texels, tw, tx, ty, std::min(tx + 1, tw - 1), std::min(ty + 1, th - 1),
                                                          static_cast<std::uint32_t>(iu & 255), static_cast<std::uint32_t>(iv & 255));
      }
      shading.Texels = m_Samples.data();
    }
    blend(target + static_cast<std::size_t>(y) * stride + x, n, shading);
  }
}

template <class V>
bool Rasterizer::RectOf(const V& a, const V& b, const V& c, const V& d, QuadRect& r) noexcept {
  // Sides 0-1 and 2-3 vertical (or, one corner on, 1-2 and 3-0), u constant
  // on the vertical sides, v on the horizontal ones.
  const V* q[4] = {&a, &b, &c, &d};
  for (int k = 0; k < 2; ++k) {
    const V &p0 = *q[k], &p1 = *q[k + 1], &p2 = *q[(k + 2) % 4], &p3 = *q[(k + 3) % 4];
    if (!(p0.X == p1.X && p2.X == p3.X && p1.Y == p2.Y && p3.Y == p0.Y && p0.U == p1.U && p2.U == p3.U && p1.V == p2.V &&
          p3.V == p0.V))
      continue;
    // Left/right from the vertical sides (p0-p1 and p2-p3), top/bottom from p1-p2 and p3-p0.
    r = {p0.X, p2.X, p1.Y, p0.Y, p0.U, p2.U, p1.V, p0.V};
    if (r.XL > r.XR) std::swap(r.XL, r.XR), std::swap(r.UL, r.UR);
    if (r.YT > r.YB) std::swap(r.YT, r.YB), std::swap(r.VT, r.VB);
    return true;
  }
  return false;
}

bool Rasterizer::SnapRect(QuadRect& r, int tw, int th) noexcept {
  // The texel coordinates as SnapToPixels has always ordered them: a side of
  // no length takes its coordinates the other way round.
  double ul = r.UL, ur = r.UR, vt = r.VT, vb = r.VB;
  if (r.XL == r.XR) std::swap(ul, ur);
  if (r.YT == r.YB) std::swap(vt, vb);
  const double edgeU = ul * tw, edgeV = (1 - vt) * th;
  const bool upright = std::abs((ur - ul) * tw - (double{r.XR} - r.XL)) < 1e-3 && std::abs((vb - vt) * th + (double{r.YB} - r.YT)) < 1e-3 &&
                       std::abs(edgeU - RoundHalfAway(edgeU)) < 1e-3 && std::abs(edgeV - RoundHalfAway(edgeV)) < 1e-3;
  if (!upright) return false;
  // The first pixel whose centre the quad covers becomes its first column (row).
  auto first = [](float lo) {
    const std::int64_t f = SnapCoordinate(lo);
    return static_cast<float>((f - kOne / 2 + kOne - 1) >> kSubpixelBits);
  };
  const float x0 = first(r.XL), y0 = first(r.YT), w = r.XR - r.XL, h = r.YB - r.YT;
  r.XL = x0, r.XR = x0 + w, r.YT = y0, r.YB = y0 + h;
  return true;
}

bool Rasterizer::SnapToPixels(RasterVertex q[4], const Texture2D* texture) {
  if (!Sampled(texture)) return false;
  for (int i = 0; i < 4; ++i)
    if (!Finite(q[i]) || !std::isfinite(q[i].U) || !std::isfinite(q[i].V)) return false;
  QuadRect r;
  if (!RectOf(q[0], q[1], q[2], q[3], r)) return false;
  const float xl = r.XL, yt = r.YT;
  if (!SnapRect(r, texture->Width(), texture->Height())) return false;
  for (int i = 0; i < 4; ++i) {
    q[i].X = q[i].X == xl ? r.XL : r.XR;
    q[i].Y = q[i].Y == yt ? r.YT : r.YB;
  }
  return true;
}

void Rasterizer::DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const RasterVertex& d) {
  const RasterVertex* q[4] = {&a, &b, &c, &d};
  bool finite = true;
  for (int i = 0; i < 4; ++i) finite = finite && Finite(*q[i]) && std::isfinite(q[i]->U) && std::isfinite(q[i]->V);
  QuadRect r;
  if (finite && a.Color == b.Color && b.Color == c.Color && c.Color == d.Color && RectOf(a, b, c, d, r)) {
    const ColorF k = a.Color;
    DrawRect(Setup(), r, {ToByte(k.r * 255), ToByte(k.g * 255), ToByte(k.b * 255), ToByte(k.a * 255)});
    return;
  }
  DrawTriangle(a, b, c);
  DrawTriangle(c, d, a);
}

void Rasterizer::DrawMesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices, bool snap) {
  auto raster = [](const MeshVertex& v) { return RasterVertex{v.X, v.Y, ToColorF(v.Color), v.U, v.V}; };
  // Drawing from a texture into itself: what the texture is (opaque, white)
  // may change with every draw, so each is set up on its own.
  const bool perDraw = m_State.Texture == m_Target;
  const DrawSetup setup = Setup();
  // A triangle as DrawTriangle, with this mesh's setup.
  auto triangle = [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    if (perDraw) DrawTriangle(a, b, c);
    else if (Finite(a) && Finite(b) && Finite(c)) DrawTriangle(setup, a, b, c);
  };
  const std::size_t count = vertices.size();
  const auto idx = indices;
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    // A quad as VertexStream::AddQuad makes it: (a, b, c) then (c, d, a).
    if (i + 5 < idx.size() && idx[i + 3] == idx[i + 2] && idx[i + 5] == idx[i] && idx[i + 1] == idx[i] + 1 &&
        idx[i + 2] == idx[i] + 2 && idx[i + 4] == idx[i] + 3 && idx[i] < count && count - idx[i] >= 4) {
      const MeshVertex* q = &vertices[idx[i]];
      i += 3;
      QuadRect r;
      if (!RectOf(q[0], q[1], q[2], q[3], r)) {
        // Neither snapped nor a rectangle (a NaN fails RectOf's equalities).
        triangle(raster(q[0]), raster(q[1]), raster(q[2]));
        triangle(raster(q[2]), raster(q[3]), raster(q[0]));
        continue;
      }
      // Its eight edges and coordinates are all its corners hold: x - x is 0
      // for each only when none is infinite or NaN.
      const float zero = (r.XL - r.XL) + (r.XR - r.XR) + (r.YT - r.YT) + (r.YB - r.YB) + (r.UL - r.UL) + (r.UR - r.UR) +
                         (r.VT - r.VT) + (r.VB - r.VB);
      if (perDraw || zero != 0) {
        RasterVertex quad[4] = {raster(q[0]), raster(q[1]), raster(q[2]), raster(q[3])};
        if (snap) SnapToPixels(quad, m_State.Texture);
        DrawQuad(quad[0], quad[1], quad[2], quad[3]);
        continue;
      }
      const float xl = r.XL, yt = r.YT;
      const bool snapped = snap && setup.Texture != nullptr && SnapRect(r, setup.Width, setup.Height);
      // One colour: the four compared as words.
      const auto word = [](Rgba8 c) { return std::bit_cast<std::uint32_t>(c); };
      const std::uint32_t c = word(q[0].Color);
      if (((c ^ word(q[1].Color)) | (c ^ word(q[2].Color)) | (c ^ word(q[3].Color))) == 0) {
        DrawRect(setup, r, q[0].Color);
        continue;
      }
      // Colours that vary: the triangles, of the corners as snapped.
      RasterVertex quad[4] = {raster(q[0]), raster(q[1]), raster(q[2]), raster(q[3])};
      if (snapped)
        for (RasterVertex& v : quad) {
          v.X = v.X == xl ? r.XL : r.XR;
          v.Y = v.Y == yt ? r.YT : r.YB;
        }
      DrawTriangle(setup, quad[0], quad[1], quad[2]);
      DrawTriangle(setup, quad[2], quad[3], quad[0]);
      continue;
    }
    if (idx[i] >= count || idx[i + 1] >= count || idx[i + 2] >= count) continue;
    triangle(raster(vertices[idx[i]]), raster(vertices[idx[i + 1]]), raster(vertices[idx[i + 2]]));
  }
}

void Rasterizer::DrawRect(const DrawSetup& setup, const QuadRect& rect, Rgba8 tint) {
  const float xl = rect.XL, xr = rect.XR, yt = rect.YT, yb = rect.YB, ul = rect.UL, ur = rect.UR, vt = rect.VT, vb = rect.VB;
  const std::int64_t X0 = SnapCoordinate(xl), X1 = SnapCoordinate(xr), Y0 = SnapCoordinate(yt), Y1 = SnapCoordinate(yb);
  if (X0 == X1 || Y0 == Y1) return;  // no area: the triangles would draw nothing either
  // Pixel centres in [X0, X1) x [Y0, Y1): the top-left rule for a rectangle.
  auto first = [](std::int64_t lo) { return static_cast<int>(std::clamp<std::int64_t>((lo - kOne / 2 + kOne - 1) >> kSubpixelBits, -1, 1 << 20)); };
  const PixelRect& box = setup.Box;
  const int px0 = std::max(box.X0, first(X0)), px1 = std::min(box.X1, first(X1));
  const int py0 = std::max(box.Y0, first(Y0)), py1 = std::min(box.Y1, first(Y1));
  if (px0 >= px1 || py0 >= py1) return;
  if (tint.a == 0) return;  // shades nothing

  SpanShading shading = m_Shading;
  shading.Tint = tint;
  const SpanKernels& kernels = *m_Kernels;
  Rgba8* target = setup.Target;
  const std::size_t stride = setup.Stride;
  const int n = px1 - px0;
  const bool sampled = setup.Texture != nullptr;
  const auto blend = tint.a == 255 && (!sampled || setup.Opaque) ? kernels.Copy : kernels.Blend;
  shading.WhiteTexels = sampled && setup.White;
  if (!sampled) {
    for (int y = py0; y < py1; ++y) blend(target + static_cast<std::size_t>(y) * stride + px0, n, shading);
    return;
  }
  const int tw = setup.Width, th = setup.Height;
  const Rgba8* texels = setup.Texels;
  // Texel coordinates as in DrawTriangle, from the snapped corners: each
  // column's once for the draw, each row's once per row.
  const double fx0 = static_cast<double>(X0) / kOne, fx1 = static_cast<double>(X1) / kOne;
  const double fy0 = static_cast<double>(Y0) / kOne, fy1 = static_cast<double>(Y1) / kOne;
  auto texelAt = [](double f, double f0, double f1, double t0, double t1, int size) {
    const double t = t0 + (t1 - t0) * (f - f0) / (f1 - f0);
    return ClampTexel(static_cast<float>(t), static_cast<float>(size - 1));
  };
  // One texel per pixel on whole pixels (a glyph or a sprite placed by
  // SnapToPixels): every pixel centre sits on a texel centre, so the
  // texture's rows are the samples and the rectangle is one block, found
  // without the per-column and per-row positions below.
  const int rows = py1 - py0;
  const double edgeU = double{ul} * tw, edgeV = (1 - double{vt}) * th;
  if (X0 % kOne == 0 && Y0 % kOne == 0 && std::abs((double{ur} - ul) * tw - (fx1 - fx0)) < 1e-3 &&
      std::abs((double{vb} - vt) * th + (fy1 - fy0)) < 1e-3 && std::abs(edgeU - RoundHalfAway(edgeU)) < 1e-3 &&
      std::abs(edgeV - RoundHalfAway(edgeV)) < 1e-3) {
    const auto tx0 = static_cast<std::int64_t>(RoundHalfAway(edgeU)) + px0 - (X0 >> kSubpixelBits);
    const auto ty0 = static_cast<std::int64_t>(RoundHalfAway(edgeV)) + py0 - (Y0 >> kSubpixelBits);
    if (tx0 >= 0 && tx0 + n <= tw && ty0 >= 0 && ty0 + rows <= th) {
      shading.Texels = texels + ty0 * tw + tx0;
      shading.Rows = rows;
      shading.DstStride = static_cast<std::ptrdiff_t>(stride);
      shading.TexelStride = tw;
      // What follows each row in the frame and in the texture (a glyph's
      // neighbours in the atlas): read, and written back unchanged.
      shading.Slack = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(stride) - px1, tw - (tx0 + n)));
      blend(target + static_cast<std::size_t>(py0) * stride + px0, n, shading);
      return;
    }
  }
  if (m_Columns.size() < static_cast<std::size_t>(n)) m_Columns.resize(static_cast<std::size_t>(n));
  if (m_Samples.size() < static_cast<std::size_t>(n)) m_Samples.resize(static_cast<std::size_t>(n));
  for (int x = px0; x < px1; ++x) {
    const auto iu = static_cast<std::uint32_t>(texelAt(x + 0.5, fx0, fx1, double{ul} * tw - 0.5, double{ur} * tw - 0.5, tw) * 256);
    m_Columns[static_cast<std::size_t>(x - px0)] = iu;
  }
  // Runs of columns one texel apart sit at one offset between texel
  // centres (one texel per pixel: a glyph, a sprite at its size): such a
  // run is sampled from two texel rows with fixed weights, or, on a texel
  // centre, is the texels themselves. Runs shorter than this are sampled
  // per pixel.
  constexpr int kShortestRun = 4;
  m_Runs.clear();
  for (int i = 0; i < n;) {
    int j = i + 1;
    const std::uint32_t start = m_Columns[static_cast<std::size_t>(i)];
    // The run reads texel tx + 1 of its last column: inside the row.
    const int lastTexel = tw - 2;
    while (j < n && m_Columns[static_cast<std::size_t>(j)] == start + 256u * static_cast<std::uint32_t>(j - i) &&
           static_cast<int>(m_Columns[static_cast<std::size_t>(j)] >> 8) <= lastTexel)
      ++j;
    const bool even = j - i >= kShortestRun && static_cast<int>(start >> 8) <= lastTexel;
    if (!even) j = i + 1;
    if (!m_Runs.empty() && !even && !m_Runs.back().Even) m_Runs.back().End = j;
    else m_Runs.push_back({i, j, even});
    i = j;
  }
  bool direct = (m_Columns[0] & 255) == 0;
  for (int i = 1; i < n && direct; ++i) direct = m_Columns[static_cast<std::size_t>(i)] == m_Columns[0] + 256u * static_cast<std::uint32_t>(i);
  if (m_Rows.size() < static_cast<std::size_t>(rows)) m_Rows.resize(static_cast<std::size_t>(rows));
  for (int y = py0; y < py1; ++y)
    m_Rows[static_cast<std::size_t>(y - py0)] =
        static_cast<std::uint32_t>(texelAt(y + 0.5, fy0, fy1, (1 - double{vt}) * th - 0.5, (1 - double{vb}) * th - 0.5, th) * 256);
  if (direct) {
    bool directRows = (m_Rows[0] & 255) == 0;
    for (int k = 1; k < rows && directRows; ++k) directRows = m_Rows[static_cast<std::size_t>(k)] == m_Rows[0] + 256u * static_cast<std::uint32_t>(k);
    if (directRows) {
      // On texel centres both ways (a glyph, a sprite at its size): the
      // texture's rows are the samples, and the whole rectangle is one block.
      shading.Texels = texels + static_cast<std::ptrdiff_t>(m_Rows[0] >> 8) * tw + (m_Columns[0] >> 8);
      shading.Rows = rows;
      shading.DstStride = static_cast<std::ptrdiff_t>(stride);
      shading.TexelStride = tw;
      blend(target + static_cast<std::size_t>(py0) * stride + px0, n, shading);
      return;
    }
  }
  const bool anyEven = std::any_of(m_Runs.begin(), m_Runs.end(), [](const Run& r) { return r.Even; });
  if (!anyEven) {
    // Scaled: each texel row's horizontal mix once, kept in one of two
    // slots while the output rows read it; then a vertical mix per row.
    const std::size_t lanes = 4 * static_cast<std::size_t>(n);
    if (m_Mixed.size() < 2 * lanes) m_Mixed.resize(2 * lanes);
    int held[2] = {-1, -1};
    // A tinted, translucent sprite or scaled text (no grey shader) mixes
    // its rows vertically inside the blend. (A white atlas's mixed samples
    // are white to the bit, so BlendMixed's tint times them is the tint, as
    // the white-texel blend has it.)
    const bool fused = blend == kernels.Blend && !shading.Gray;
    // Such text is mixed by its alpha alone, one lane a pixel.
    const bool alphaOnly = fused && shading.WhiteTexels;
    const std::size_t rowLanes = alphaOnly ? static_cast<std::size_t>(n) : lanes;
    auto mixedRow = [&](int texelRow) -> const std::uint16_t* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == texelRow) return m_Mixed.data() + static_cast<std::size_t>(k) * rowLanes;
      // Replace the slot that is not the other row this output row needs.
      const int slot = held[0] == -1 ? 0 : held[1] == -1 ? 1 : (held[0] < texelRow - 1 || held[0] > texelRow + 1) ? 0 : 1;
      held[slot] = texelRow;
      std::uint16_t* out = m_Mixed.data() + static_cast<std::size_t>(slot) * rowLanes;
      (alphaOnly ? kernels.HorizontalMixAlpha : kernels.HorizontalMix)(out, n, m_Columns.data(), tw,
                                                                      texels + static_cast<std::ptrdiff_t>(texelRow) * tw);
      return out;
    };
    for (int y = py0; y < py1; ++y) {
      const std::uint32_t iv = m_Rows[static_cast<std::size_t>(y - py0)];
      const int ty = static_cast<int>(iv >> 8), ty1 = std::min(ty + 1, th - 1);
      const std::uint16_t* top = mixedRow(ty);
      const std::uint16_t* bottom = mixedRow(ty1);
      if (top == bottom && ty != ty1) top = mixedRow(ty);  // both slots were taken by others: fetch again
      Rgba8* out = target + static_cast<std::size_t>(y) * stride + px0;
      if (fused) {
        (alphaOnly ? kernels.BlendMixedAlpha : kernels.BlendMixed)(out, n, top, bottom, iv & 255, m_Samples.data(), shading);
        continue;
      }
      kernels.VerticalMix(m_Samples.data(), n, top, bottom, iv & 255);
      shading.Texels = m_Samples.data();
      blend(out, n, shading);
    }
    return;
  }
  for (int y = py0; y < py1; ++y) {
    const std::uint32_t iv = m_Rows[static_cast<std::size_t>(y - py0)];
    const int ty = static_cast<int>(iv >> 8), ty1 = std::min(ty + 1, th - 1);
    const std::uint32_t wy = iv & 255;
    const Rgba8* row0 = texels + static_cast<std::ptrdiff_t>(ty) * tw;
    const Rgba8* row1 = texels + static_cast<std::ptrdiff_t>(ty1) * tw;
    Rgba8* out = target + static_cast<std::size_t>(y) * stride + px0;
    if (direct && wy == 0) {
      // On texel centres both ways: the texels are the samples.
      shading.Texels = row0 + (m_Columns[0] >> 8);
      blend(out, n, shading);
      continue;
    }
    for (const Run& run : m_Runs) {
      const std::uint32_t start = m_Columns[static_cast<std::size_t>(run.Begin)];
      if (run.Even) {
        const int tx = static_cast<int>(start >> 8);
        kernels.BilinearRow(m_Samples.data() + run.Begin, run.End - run.Begin, row0 + tx, row1 + tx, start & 255, wy);
        continue;
      }
      for (int i = run.Begin; i < run.End; ++i) {
        const std::uint32_t iu = m_Columns[static_cast<std::size_t>(i)];
        const int tx = static_cast<int>(iu >> 8);
        m_Samples[static_cast<std::size_t>(i)] = Bilinear(texels, tw, tx, ty, std::min(tx + 1, tw - 1), ty1, iu & 255, wy);
      }
    }
    shading.Texels = m_Samples.data();
    blend(out, n, shading);
  }
}
