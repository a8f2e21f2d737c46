#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << Rasterizer::kSubpixelBits;

struct Fixed {
  std::int64_t x, y;
};

Fixed Snap(const RasterVertex& v) {
  return {static_cast<std::int64_t>(std::llround(static_cast<double>(v.X) * kOne)),
          static_cast<std::int64_t>(std::llround(static_cast<double>(v.Y) * kOne))};
}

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

struct Sample {
  float r, g, b, a;
};

inline Sample Fetch(const Texture2D& t, int x, int y) {
  x = std::clamp(x, 0, t.Width() - 1);
  y = std::clamp(y, 0, t.Height() - 1);
  const Rgba8 p = t.Pixels()[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.Width()) + static_cast<std::size_t>(x)];
  return {static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b), static_cast<float>(p.a)};
}

// Bilinear, clamped; channels 0..255.
inline Sample Bilinear(const Texture2D& t, float u, float v) {
  const float fx = u * static_cast<float>(t.Width()) - 0.5f;
  const float fy = (1 - v) * static_cast<float>(t.Height()) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  const int x0 = static_cast<int>(std::clamp(x0f, -2.0f, 1e8f)), y0 = static_cast<int>(std::clamp(y0f, -2.0f, 1e8f));
  const Sample s00 = Fetch(t, x0, y0), s10 = Fetch(t, x0 + 1, y0);
  const Sample s01 = Fetch(t, x0, y0 + 1), s11 = Fetch(t, x0 + 1, y0 + 1);
  auto lerp = [](float a, float b, float k) { return a + (b - a) * k; };
  auto mix = [&](float c00, float c10, float c01, float c11) {
    return lerp(lerp(c00, c10, tx), lerp(c01, c11, tx), ty);
  };
  return {mix(s00.r, s10.r, s01.r, s11.r), mix(s00.g, s10.g, s01.g, s11.g), mix(s00.b, s10.b, s01.b, s11.b),
          mix(s00.a, s10.a, s01.a, s11.a)};
}

inline std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

void Rasterizer::DrawTriangle(const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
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
  const float invArea = 1.0f / static_cast<float>(area);

  const ColorF c0 = v[0]->Color, c1 = v[1]->Color, c2 = v[2]->Color;
  const Texture2D* tex = m_State.Texture;
  const bool sampled = tex != nullptr && tex != Texture2D::WhiteTexture().get() && tex->Width() > 0 && tex->Height() > 0;
  const bool gray = m_State.Shader == ShaderKind::Gray;
  const ColorF dot = m_State.ColorDot;

  Rgba8* target = m_Target.MutablePixels().data();
  const std::size_t stride = static_cast<std::size_t>(m_Target.Width());
  for (int y = y0; y <= y1; ++y) {
    const std::int64_t cy = (static_cast<std::int64_t>(y) << kSubpixelBits) + kOne / 2;
    const std::int64_t cx = (static_cast<std::int64_t>(x0) << kSubpixelBits) + kOne / 2;
    std::int64_t w0 = e0.At(cx, cy), w1 = e1.At(cx, cy), w2 = e2.At(cx, cy);
    const std::int64_t s0 = e0.A * kOne, s1 = e1.A * kOne, s2 = e2.A * kOne;
    Rgba8* row = target + static_cast<std::size_t>(y) * stride;
    bool entered = false;
    for (int x = x0; x <= x1; ++x, w0 += s0, w1 += s1, w2 += s2) {
      if ((w0 | w1 | w2) < 0) {
        if (entered) break;  // a triangle's row is one span
        continue;
      }
      entered = true;
      // The bias of non-top-left edges is one unit: negligible for weights.
      const float b1 = static_cast<float>(w1) * invArea, b2 = static_cast<float>(w2) * invArea;
      const float b0 = 1 - b1 - b2;
      float r = c0.r * b0 + c1.r * b1 + c2.r * b2;
      float g = c0.g * b0 + c1.g * b1 + c2.g * b2;
      float b = c0.b * b0 + c1.b * b1 + c2.b * b2;
      float a = c0.a * b0 + c1.a * b1 + c2.a * b2;
      if (sampled) {
        const float u = v[0]->U * b0 + v[1]->U * b1 + v[2]->U * b2;
        const float vv = v[0]->V * b0 + v[1]->V * b1 + v[2]->V * b2;
        const Sample s = Bilinear(*tex, u, vv);
        constexpr float k = 1.0f / 255.0f;
        r *= s.r * k;
        g *= s.g * k;
        b *= s.b * k;
        a *= s.a * k;
      }
      if (gray) r = g = b = r * dot.r + g * dot.g + b * dot.b;
      if (!(a > 0)) continue;
      a = std::min(a, 1.0f);
      Rgba8& d = row[x];
      const float keep = 1 - a;
      d.r = ToByte(r * 255 * a + d.r * keep);
      d.g = ToByte(g * 255 * a + d.g * keep);
      d.b = ToByte(b * 255 * a + d.b * keep);
      d.a = ToByte(a * 255 + d.a * keep);
    }
  }
}
