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

Fixed Snap(const RasterVertex& v) {
  auto fixed = [](float c) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(std::clamp(c, -kMaxCoordinate, kMaxCoordinate)) * kOne));
  };
  return {fixed(v.X), fixed(v.Y)};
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

struct Dot {
  std::uint32_t r, g, b;
};

// Writes a pixel with one store: four byte stores into a pixel that is read
// whole later cost far more on some processors.
inline void Put(Rgba8& d, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  static_assert(sizeof(Rgba8) == 4);
  const std::uint32_t packed = std::endian::native == std::endian::little ? r | g << 8 | b << 16 | a << 24
                                                                          : a | b << 8 | g << 16 | r << 24;
  d = std::bit_cast<Rgba8>(packed);
}

// Shades one pixel (colour times sample, the grey shader) and blends it over `d`.
inline void Shade(Rgba8& d, std::uint32_t cr, std::uint32_t cg, std::uint32_t cb, std::uint32_t ca, const Rgba8* sample,
                  const Dot* gray) {
  if (sample) {
    if (sample->a == 0) return;
    ca = Mul255(ca, sample->a);
    cr = Mul255(cr, sample->r);
    cg = Mul255(cg, sample->g);
    cb = Mul255(cb, sample->b);
  }
  if (ca == 0) return;
  if (gray) cr = cg = cb = std::min<std::uint32_t>(255, (cr * gray->r + cg * gray->g + cb * gray->b + 128) >> 8);
  if (ca == 255) {
    Put(d, cr, cg, cb, 255);
    return;
  }
  const std::uint32_t keep = 255 - ca;
  // Each sum rounds twice, so it may reach 256.
  auto over = [&](std::uint32_t src, std::uint32_t dst) {
    return std::min<std::uint32_t>(255, Mul255(src, ca) + Mul255(dst, keep));
  };
  const Rgba8 was = d;
  Put(d, over(cr, was.r), over(cg, was.g), over(cb, was.b), std::min<std::uint32_t>(255, ca + Mul255(was.a, keep)));
}

Dot DotOf(const RasterState& state) {
  auto weight = [](float w) { return static_cast<std::uint32_t>(std::clamp(w, 0.0f, 1.0f) * 256 + 0.5f); };
  return {weight(state.ColorDot.r), weight(state.ColorDot.g), weight(state.ColorDot.b)};
}

bool Sampled(const Texture2D* tex) {
  return tex != nullptr && tex != Texture2D::WhiteTexture().get() && tex->Width() > 0 && tex->Height() > 0;
}

}  // namespace

void Rasterizer::DrawTriangle(const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
  if (!Finite(va) || !Finite(vb) || !Finite(vc)) return;
  const RasterVertex* v[3] = {&va, &vb, &vc};
  Fixed p[3] = {Snap(va), Snap(vb), Snap(vc)};
  std::int64_t area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (area == 0) return;
  if (area < 0) {  // make the inside positive for every edge
    std::swap(p[1], p[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }

  PixelRect box{0, 0, m_Target.Width(), m_Target.Height()};
  if (m_State.Clipped)
    box = {std::max(box.X0, m_State.Clip.X0), std::max(box.Y0, m_State.Clip.Y0), std::min(box.X1, m_State.Clip.X1),
           std::min(box.Y1, m_State.Clip.Y1)};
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

  const Texture2D* tex = m_State.Texture;
  const bool sampled = Sampled(tex);
  const int tw = sampled ? tex->Width() : 1, th = sampled ? tex->Height() : 1;
  // Texel space: u * width - 1/2 across, (1 - v) * height - 1/2 down (texel centres on integers).
  const Plane pu = plane(v[0]->U * static_cast<float>(tw) - 0.5f, v[1]->U * static_cast<float>(tw) - 0.5f,
                         v[2]->U * static_cast<float>(tw) - 0.5f);
  const Plane pv = plane((1 - v[0]->V) * static_cast<float>(th) - 0.5f, (1 - v[1]->V) * static_cast<float>(th) - 0.5f,
                         (1 - v[2]->V) * static_cast<float>(th) - 0.5f);
  const Rgba8* texels = sampled ? tex->Pixels().data() : nullptr;
  const float maxU = static_cast<float>(tw - 1), maxV = static_cast<float>(th - 1);

  const bool gray = m_State.Shader == ShaderKind::Gray;
  const Dot dot = DotOf(m_State);

  Rgba8* target = m_Target.MutablePixels().data();
  const std::size_t stride = static_cast<std::size_t>(m_Target.Width());
  const std::int64_t s0 = e0.A * kOne, s1 = e1.A * kOne, s2 = e2.A * kOne;
  for (int y = y0; y <= y1; ++y) {
    const std::int64_t cy = (static_cast<std::int64_t>(y) << kSubpixelBits) + kOne / 2;
    const std::int64_t cx = (static_cast<std::int64_t>(x0) << kSubpixelBits) + kOne / 2;
    std::int64_t w0 = e0.At(cx, cy), w1 = e1.At(cx, cy), w2 = e2.At(cx, cy);
    Rgba8* row = target + static_cast<std::size_t>(y) * stride;
    const float fy = static_cast<float>(y) + 0.5f;
    int x = x0;
    // Skip to the span: a triangle's row is one run of pixels.
    while (x <= x1 && (w0 | w1 | w2) < 0) {
      ++x;
      w0 += s0;
      w1 += s1;
      w2 += s2;
    }
    const float fx = static_cast<float>(x) + 0.5f;
    float r = pr.At(fx, fy), g = pg.At(fx, fy), b = pb.At(fx, fy), a = pa.At(fx, fy);
    float u = pu.At(fx, fy), vv = pv.At(fx, fy);
    for (; x <= x1 && (w0 | w1 | w2) >= 0;
         ++x, w0 += s0, w1 += s1, w2 += s2, r += pr.dx, g += pg.dx, b += pb.dx, a += pa.dx, u += pu.dx, vv += pv.dx) {
      std::uint32_t cr, cg, cb, ca;
      if (flat) {
        cr = flatColor.r, cg = flatColor.g, cb = flatColor.b, ca = flatColor.a;
      } else {
        cr = ToByte(r), cg = ToByte(g), cb = ToByte(b), ca = ToByte(a);
      }
      if (sampled) {
        const auto iu = static_cast<int>(ClampTexel(u, maxU) * 256), iv = static_cast<int>(ClampTexel(vv, maxV) * 256);
        const int tx = iu >> 8, ty = iv >> 8;
        const Rgba8 sample = Bilinear(texels, tw, tx, ty, std::min(tx + 1, tw - 1), std::min(ty + 1, th - 1),
                                      static_cast<std::uint32_t>(iu & 255), static_cast<std::uint32_t>(iv & 255));
        Shade(row[x], cr, cg, cb, ca, &sample, gray ? &dot : nullptr);
      } else {
        Shade(row[x], cr, cg, cb, ca, nullptr, gray ? &dot : nullptr);
      }
    }
  }
}

bool Rasterizer::SnapToPixels(RasterVertex q[4], const Texture2D* texture) {
  if (!Sampled(texture)) return false;
  for (int i = 0; i < 4; ++i)
    if (!Finite(q[i]) || !std::isfinite(q[i].U) || !std::isfinite(q[i].V)) return false;
  for (int k = 0; k < 2; ++k) {
    RasterVertex &p0 = q[k], &p1 = q[k + 1], &p2 = q[(k + 2) % 4], &p3 = q[(k + 3) % 4];
    if (!(p0.X == p1.X && p2.X == p3.X && p1.Y == p2.Y && p3.Y == p0.Y && p0.U == p1.U && p2.U == p3.U && p1.V == p2.V &&
          p3.V == p0.V))
      continue;
    const float xl = std::min(p0.X, p2.X), xr = std::max(p0.X, p2.X);
    const float yt = std::min(p0.Y, p1.Y), yb = std::max(p0.Y, p1.Y);
    const double ul = p0.X < p2.X ? p0.U : p2.U, ur = p0.X < p2.X ? p2.U : p0.U;
    const double vt = p1.Y < p0.Y ? p1.V : p0.V, vb = p1.Y < p0.Y ? p0.V : p1.V;
    const int tw = texture->Width(), th = texture->Height();
    const double edgeU = ul * tw, edgeV = (1 - vt) * th;
    const bool upright = std::abs((ur - ul) * tw - (double{xr} - xl)) < 1e-3 && std::abs((vb - vt) * th + (double{yb} - yt)) < 1e-3 &&
                         std::abs(edgeU - std::round(edgeU)) < 1e-3 && std::abs(edgeV - std::round(edgeV)) < 1e-3;
    if (!upright) return false;
    // The first pixel whose centre the quad covers becomes its first column (row).
    auto first = [](float lo) {
      const std::int64_t f = Snap({lo, 0}).x;
      return static_cast<float>((f - kOne / 2 + kOne - 1) >> kSubpixelBits);
    };
    const float x0 = first(xl), y0 = first(yt), w = xr - xl, h = yb - yt;
    for (int i = 0; i < 4; ++i) {
      q[i].X = q[i].X == xl ? x0 : x0 + w;
      q[i].Y = q[i].Y == yt ? y0 : y0 + h;
    }
    return true;
  }
  return false;
}

void Rasterizer::DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const RasterVertex& d) {
  const RasterVertex* q[4] = {&a, &b, &c, &d};
  if (DrawRect(q)) return;
  DrawTriangle(a, b, c);
  DrawTriangle(c, d, a);
}

bool Rasterizer::DrawRect(const RasterVertex* q[4]) {
  if (!(q[0]->Color == q[1]->Color && q[1]->Color == q[2]->Color && q[2]->Color == q[3]->Color)) return false;
  for (int i = 0; i < 4; ++i)
    if (!Finite(*q[i]) || !std::isfinite(q[i]->U) || !std::isfinite(q[i]->V)) return false;
  // Sides 0-1 and 2-3 vertical (or horizontal, then shift by one), u constant on vertical sides, v on horizontal ones.
  int s = -1;
  for (int k = 0; k < 2 && s < 0; ++k) {
    const RasterVertex &p0 = *q[k], &p1 = *q[k + 1], &p2 = *q[(k + 2) % 4], &p3 = *q[(k + 3) % 4];
    if (p0.X == p1.X && p2.X == p3.X && p1.Y == p2.Y && p3.Y == p0.Y && p0.U == p1.U && p2.U == p3.U && p1.V == p2.V &&
        p3.V == p0.V)
      s = k;
  }
  if (s < 0) return false;
  const RasterVertex &p0 = *q[s], &p1 = *q[s + 1], &p2 = *q[(s + 2) % 4];
  // Left/right from the vertical sides (p0-p1 and p2-p3), top/bottom from p1-p2 and p3-p0.
  float xl = p0.X, xr = p2.X, ul = p0.U, ur = p2.U;
  if (xl > xr) std::swap(xl, xr), std::swap(ul, ur);
  float yt = p1.Y, yb = p0.Y, vt = p1.V, vb = p0.V;
  if (yt > yb) std::swap(yt, yb), std::swap(vt, vb);
  const std::int64_t X0 = Snap({xl, yt}).x, X1 = Snap({xr, yt}).x, Y0 = Snap({xl, yt}).y, Y1 = Snap({xl, yb}).y;
  if (X0 == X1 || Y0 == Y1) return true;  // no area: the triangles would draw nothing either
  // Pixel centres in [X0, X1) x [Y0, Y1): the top-left rule for a rectangle.
  auto first = [](std::int64_t lo) { return static_cast<int>(std::clamp<std::int64_t>((lo - kOne / 2 + kOne - 1) >> kSubpixelBits, -1, 1 << 20)); };
  PixelRect box{0, 0, m_Target.Width(), m_Target.Height()};
  if (m_State.Clipped)
    box = {std::max(box.X0, m_State.Clip.X0), std::max(box.Y0, m_State.Clip.Y0), std::min(box.X1, m_State.Clip.X1),
           std::min(box.Y1, m_State.Clip.Y1)};
  const int px0 = std::max(box.X0, first(X0)), px1 = std::min(box.X1, first(X1));
  const int py0 = std::max(box.Y0, first(Y0)), py1 = std::min(box.Y1, first(Y1));
  if (px0 >= px1 || py0 >= py1) return true;

  const ColorF c = q[0]->Color;
  const std::uint32_t cr = ToByte(c.r * 255), cg = ToByte(c.g * 255), cb = ToByte(c.b * 255), ca = ToByte(c.a * 255);
  const bool gray = m_State.Shader == ShaderKind::Gray;
  const Dot dot = DotOf(m_State);
  Rgba8* target = m_Target.MutablePixels().data();
  const std::size_t stride = static_cast<std::size_t>(m_Target.Width());
  const Texture2D* tex = m_State.Texture;
  if (!Sampled(tex)) {
    for (int y = py0; y < py1; ++y) {
      Rgba8* row = target + static_cast<std::size_t>(y) * stride;
      for (int x = px0; x < px1; ++x) Shade(row[x], cr, cg, cb, ca, nullptr, gray ? &dot : nullptr);
    }
    return true;
  }
  const int tw = tex->Width(), th = tex->Height();
  const Rgba8* texels = tex->Pixels().data();
  // Texel coordinates as in DrawTriangle, from the snapped corners.
  const double fx0 = static_cast<double>(X0) / kOne, fx1 = static_cast<double>(X1) / kOne;
  const double fy0 = static_cast<double>(Y0) / kOne, fy1 = static_cast<double>(Y1) / kOne;
  auto texelAt = [](double f, double f0, double f1, double t0, double t1, int size) {
    const double t = t0 + (t1 - t0) * (f - f0) / (f1 - f0);
    return ClampTexel(static_cast<float>(t), static_cast<float>(size - 1));
  };
  // One texel per pixel (a glyph at its size, a sprite at its native size)
  // on whole pixels: every pixel centre sits on a texel centre, so the
  // texel is the sample, at a quarter of the fetches.
  // The texel edges at the quad's left and top edges: whole texels for a
  // packed glyph or a sprite region.
  const double edgeU = double{ul} * tw, edgeV = (1 - double{vt}) * th;
  // Only on whole pixels: at a fractional position every pixel centre falls
  // between texels and the general path below blends them.
  const bool unitScale = X0 % kOne == 0 && Y0 % kOne == 0 && std::abs((double{ur} - ul) * tw - (fx1 - fx0)) < 1e-3 &&
                         std::abs((double{vb} - vt) * th + (fy1 - fy0)) < 1e-3 && std::abs(edgeU - std::round(edgeU)) < 1e-3 &&
                         std::abs(edgeV - std::round(edgeV)) < 1e-3;
  if (unitScale) {
    // Pixel px's centre lies (px + 1/2 - X0) texels into the quad: texel
    // floor of that, counted in exact fixed point so that every build rounds
    // a centre on a texel edge the same way.
    auto texelOf = [](int pixel, std::int64_t edgeFixed, double edgeTexel) {
      const std::int64_t into = (static_cast<std::int64_t>(pixel) << kSubpixelBits) + kOne / 2 - edgeFixed;
      return static_cast<int>(std::llround(edgeTexel)) + static_cast<int>(into >> kSubpixelBits);
    };
    const int tx0 = texelOf(px0, X0, edgeU), ty0 = texelOf(py0, Y0, edgeV);
    // Columns whose texel index needs no clamping: the inner loop then reads a plain run.
    const int safeX0 = std::clamp(px0 + (0 - tx0), px0, px1), safeX1 = std::clamp(px0 + (tw - tx0), safeX0, px1);
    const Dot* grayDot = gray ? &dot : nullptr;
    for (int y = py0; y < py1; ++y) {
      const int ty = std::clamp(ty0 + (y - py0), 0, th - 1);
      Rgba8* row = target + static_cast<std::size_t>(y) * stride;
      const Rgba8* texRow = texels + static_cast<std::ptrdiff_t>(ty) * tw;
      for (int x = px0; x < safeX0; ++x) Shade(row[x], cr, cg, cb, ca, &texRow[0], grayDot);
      for (int x = safeX0; x < safeX1; ++x) Shade(row[x], cr, cg, cb, ca, &texRow[tx0 + (x - px0)], grayDot);
      for (int x = safeX1; x < px1; ++x) Shade(row[x], cr, cg, cb, ca, &texRow[tw - 1], grayDot);
    }
    return true;
  }
  m_Columns.resize(static_cast<std::size_t>(px1 - px0));
  for (int x = px0; x < px1; ++x) {
    const auto iu = static_cast<std::uint32_t>(texelAt(x + 0.5, fx0, fx1, double{ul} * tw - 0.5, double{ur} * tw - 0.5, tw) * 256);
    m_Columns[static_cast<std::size_t>(x - px0)] = iu;
  }
  for (int y = py0; y < py1; ++y) {
    const auto iv = static_cast<std::uint32_t>(texelAt(y + 0.5, fy0, fy1, (1 - double{vt}) * th - 0.5, (1 - double{vb}) * th - 0.5, th) * 256);
    const int ty = static_cast<int>(iv >> 8), ty1 = std::min(ty + 1, th - 1);
    const std::uint32_t wy = iv & 255;
    Rgba8* row = target + static_cast<std::size_t>(y) * stride;
    for (int x = px0; x < px1; ++x) {
      const std::uint32_t iu = m_Columns[static_cast<std::size_t>(x - px0)];
      const int tx = static_cast<int>(iu >> 8);
      const Rgba8 sample = Bilinear(texels, tw, tx, ty, std::min(tx + 1, tw - 1), ty1, iu & 255, wy);
      Shade(row[x], cr, cg, cb, ca, &sample, gray ? &dot : nullptr);
    }
  }
  return true;
}
