/*
 * Builds a flat strip mesh from a list of points and keeps the width and colour settings that
 * shape it. Setters ignore a value equal to the stored one; otherwise they store it, bump the
 * version and mark the vertices dirty. The geometry is worked out from scratch in OnPopulateMesh,
 * which reads the stored points without altering them.
 */
#include "engine/ui/line_renderer.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/component_registry.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(LineRenderer);

// The range is tested while the index is still signed, so a negative one throws instead of
// wrapping to a huge size_t. With no points, index 0 throws too.
std::size_t LineRenderer::Checked(int index) const {
  if (index < 0 || index >= PositionCount())
    throw std::out_of_range("LineRenderer: point " + std::to_string(index) + " of " + std::to_string(PositionCount()));
  return static_cast<std::size_t>(index);
}

void LineRenderer::SetPositionCount(int count) {
  if (count < 0) throw std::invalid_argument("LineRenderer: a point count cannot be negative, got " + std::to_string(count));
  if (count == PositionCount()) return;
  m_Positions.resize(static_cast<std::size_t>(count));
  Changed();
}

Vec3 LineRenderer::GetPosition(int index) const { return m_Positions[Checked(index)]; }

void LineRenderer::SetPosition(int index, Vec3 position) { SetField(m_Positions[Checked(index)], position); }

void LineRenderer::SetPositions(std::vector<Vec3> positions) {
  if (positions == m_Positions) return;
  m_Positions = std::move(positions);
  Changed();
}

void LineRenderer::SetStartWidth(float width) { SetField(m_StartWidth, width); }
void LineRenderer::SetEndWidth(float width) { SetField(m_EndWidth, width); }
// Each end reports its own change: going from 1 and 1 to 4 and 4 raises the version by two, and an
// end already at the value adds nothing.
void LineRenderer::SetWidth(float width) {
  SetStartWidth(width);
  SetEndWidth(width);
}
void LineRenderer::SetStartColor(ColorF color) { SetField(m_StartColor, color); }
void LineRenderer::SetEndColor(ColorF color) { SetField(m_EndColor, color); }
void LineRenderer::SetColor(ColorF color) {
  SetStartColor(color);
  SetEndColor(color);
}

void LineRenderer::OnPopulateMesh(VertexStream& toFill) {
  std::vector<Vec2> p;
  p.reserve(m_Positions.size());
  // Only x and y are compared, so points that differ in z alone collapse into one. Keeping them
  // would give a zero-length segment and a division by zero in normalOf.
  for (const Vec3& q : m_Positions)
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q.xy());  // a repeated point has no direction
  if (p.size() < 2) return;
  std::vector<float> along(p.size(), 0);
  for (std::size_t i = 1; i < p.size(); ++i) {
    const Vec2 d = p[i] - p[i - 1];
    along[i] = along[i - 1] + std::sqrt(d.x * d.x + d.y * d.y);
  }
  // Unit normal on the left of the direction from a to b: a segment along (10, 0) gives (0, 1).
  auto normalOf = [&](std::size_t a, std::size_t b) {
    const Vec2 d = p[b] - p[a];
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    return Vec2{-d.y / len, d.x / len};
  };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const ColorF tint = Color();
  for (std::size_t i = 0; i < p.size(); ++i) {
    Vec2 n = i == 0 ? normalOf(0, 1) : i + 1 == p.size() ? normalOf(i - 1, i) : Vec2{};
    float scale = 1;
    if (i > 0 && i + 1 < p.size()) {
      const Vec2 a = normalOf(i - 1, i), b = normalOf(i, i + 1);
      Vec2 m = a + b;
      const float len = std::sqrt(m.x * m.x + m.y * m.y);
      m = len > 1e-6f ? m * (1 / len) : a;  // a full turn back: the first segment's normal
      // Cosine of half the turn. For a right-angle turn from +x to +y, a is (0, 1) and m about
      // (-0.71, 0.71), so cosHalf is 0.71 and the offset grows 1.41 times. At 0.25 or less the
      // scale stays at kMaxMiter.
      const float cosHalf = m.x * a.x + m.y * a.y;
      n = m;
      scale = cosHalf > 1 / kMaxMiter ? 1 / cosHalf : kMaxMiter;
    }
    const float t = along.back() > 0 ? along[i] / along.back() : 0;
    const float half = lerp(m_StartWidth, m_EndWidth, t) * 0.5f * scale;
    const ColorF c{lerp(m_StartColor.r, m_EndColor.r, t) * tint.r, lerp(m_StartColor.g, m_EndColor.g, t) * tint.g,
                   lerp(m_StartColor.b, m_EndColor.b, t) * tint.b, lerp(m_StartColor.a, m_EndColor.a, t) * tint.a};
    UiVertex v;
    v.color = ToRgba8(c);
    const Vec2 l = p[i] + n * half, r = p[i] - n * half;
    v.position = {l.x, l.y, 0};
    toFill.AddVertex(v);
    v.position = {r.x, r.y, 0};
    toFill.AddVertex(v);
  }
  // Vertex 2i is the left edge at point i, 2i + 1 the right edge.
  for (std::uint32_t i = 0; i + 1 < p.size(); ++i) {
    // Both triangles share the diagonal from 2i to 2i + 3 and wind the same way: the first segment
    // gives 0, 1, 3 and 3, 2, 0.
    toFill.AddTriangle(2 * i, 2 * i + 1, 2 * i + 3);
    toFill.AddTriangle(2 * i + 3, 2 * i + 2, 2 * i);
  }
}

void LineRenderer::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Graphic::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("positions", m_Positions);
  read.Read("startWidth", m_StartWidth);
  read.Read("endWidth", m_EndWidth);
  read.Read("startColor", m_StartColor);
  read.Read("endColor", m_EndColor);
}
