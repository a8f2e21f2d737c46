/*
 * Draws a polygon from a list of corner weights and hit-tests the pointer against the same
 * polygon. Both paths take their points from Corner, so the drawn shape and the touchable shape
 * agree as long as Corner stays the single source. Changing weights or texture through the methods
 * here only marks the graphic dirty; OnPopulateMesh does the building.
 */
#include "widgets/polygon_image.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/render/sprite_sheet.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(PolygonImage);

void PolygonImage::RefreshWeights(float a, float b, float c, float d) {
  // Throws when the list has fewer than four entries, in which case nothing is marked dirty.
  edgeWeights.RefreshWeights(a, b, c, d);
  SetVerticesDirty();
  SetMaterialDirty();
}

void PolygonImage::SetTexture(std::shared_ptr<Texture2D> texture) {
  if (texture == m_Texture) return;
  m_Texture = std::move(texture);
  SetVerticesDirty();
  SetMaterialDirty();
}

std::shared_ptr<Texture2D> PolygonImage::MainTexture() const {
  if (m_Texture) return m_Texture;
  return Graphic::MainTexture();  // the material's main texture, else white
}

Vec2 PolygonImage::Corner(int k, float deltaAngle) const {
  const RectF r = GetRectTransform()->Rect();
  const float radius = std::min(r.width, r.height) * 0.5f;
  // Dereferences the list unchecked: callers must make sure it exists and that k is below its
  // size.
  const float weight = (*edgeWeights.WeightList())[static_cast<std::size_t>(k)];
  // Five weights give steps of 72 degrees, so corner 1 is at 162; in a 200 by 100 rectangle with
  // weight 0.5 it lands near (-23.8, 7.7).
  const float theta = (static_cast<float>(k) * deltaAngle + 90.0f) * kDegToRad;
  return {std::cos(theta) * radius * weight, std::sin(theta) * radius * weight};
}

void PolygonImage::OnPopulateMesh(VertexStream& vh) {
  const int n = edgeWeights.EdgeCount();
  if (n <= 2) {
    Graphic::OnPopulateMesh(vh);
    return;
  }
  vh.Clear();
  for (int k = 0; k < n; ++k) GetTriangle(vh, k, 360.0f / static_cast<float>(n));
}

void PolygonImage::GetTriangle(VertexStream& vh, int index, float deltaAngle) const {
  const int n = edgeWeights.EdgeCount();
  const Vec2 corner = Corner(index, deltaAngle);
  // The modulo closes the fan: with five corners, triangle 4 joins corner 4 to corner 0.
  const Vec2 next = Corner((index + 1) % n, deltaAngle);
  UiVertex v;
  v.color = ToRgba8(Color());
  const auto add = [&](Vec2 p, float u, float w) {
    v.position = {p.x, p.y, 0};
    v.uv0 = {u, w, 0, 0};
    vh.AddVertex(v);
  };
  add({0, 0}, 0, 0);
  add(next, 0, 1);
  add(corner, 1, 0);
  // Holds only because the stream was cleared and triangles are added in index order: triangle 2
  // owns vertices 6, 7 and 8.
  const auto first = static_cast<std::uint32_t>(3 * index);
  vh.AddTriangle(first, first + 1, first + 2);
}

bool PolygonImage::IsRaycastLocationValid(Vec2 sp, const Camera* eventCamera) {
  if (!RaycastTarget()) return false;
  Vec2 p{0, 0};
  // A failed conversion leaves p at the pivot, which is then tested.
  (void)ScreenPointToLocalPointInRectangle(*GetRectTransform(), sp, p, eventCamera);
  // Must come before the loop's use of Corner; an empty list passes, but then the loop never runs.
  if (!edgeWeights.HasWeights()) return false;
  const int n = edgeWeights.EdgeCount();
  for (int k = 0; k < n; ++k)
    if (IsInPolygon(k, 360.0f / static_cast<float>(n), p)) return true;
  return false;
}

bool PolygonImage::IsInPolygon(int index, float deltaAngle, Vec2 point) const {
  const int n = edgeWeights.EdgeCount();
  return IsInTriangle({0, 0}, Corner((index + 1) % n, deltaAngle), Corner(index, deltaAngle), point);
}

bool PolygonImage::IsInTriangle(Vec2 vertex1, Vec2 vertex2, Vec2 vertex3, Vec2 point) {
  const Vec2 e1{vertex2.x - vertex1.x, vertex2.y - vertex1.y};
  const Vec2 e2{vertex3.x - vertex1.x, vertex3.y - vertex1.y};
  const Vec2 q{point.x - vertex1.x, point.y - vertex1.y};
  const auto dot = [](Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; };
  const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2), d1q = dot(e1, q), d2q = dot(e2, q);
  // For (0,0), (4,0), (0,4) and point (1,1), inv is 1/256 and u = v = 0.25: inside. Point (3,3)
  // gives 0.75 each, and the sum 1.5 puts it outside.
  const float inv = 1.0f / (d11 * d22 - d12 * d12);
  // Without area inv is infinite and v, u are not numbers: every test below fails.
  const float v = (d11 * d2q - d12 * d1q) * inv;
  // The negated form rejects a NaN, which "v < 0 || v > 1" would let through.
  if (!(v >= 0 && v <= 1)) return false;
  const float u = (d22 * d1q - d12 * d2q) * inv;
  if (!(u >= 0 && u <= 1)) return false;
  return u + v <= 1;
}

void PolygonImage::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Graphic::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  if (std::string path; read.Read("m_Texture", path))
    SetTexture(path.empty() ? nullptr : SpriteSheet::Resolve(Engine::Current().Res(), path)->Texture);
  if (read.Has("edgeWeights")) {
    const nlohmann::json& edge = read.Json().at("edgeWeights");
    SettingsReader record(edge, ctx, *this);
    record.RequireObject();
    if (std::vector<float> weights; record.Read("m_Weights", weights)) edgeWeights.SetWeights(std::move(weights));
  }
}
