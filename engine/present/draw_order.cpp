#include "engine/present/draw_order.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/engine.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/image.h"

ScreenMap::ScreenMap(const SceneObject& object, const Camera* camera) {
  auto screen = [&](Vec3 local) {
    const Vec3 world = object.LocalToWorld(local);
    Vec2 p = world.xy();  // without a camera, world space is screen pixels
    if (camera) camera->WorldToScreenPoint(world, p);
    return p;
  };
  Origin = screen({0, 0, 0});
  Ax = screen({1, 0, 0}) - Origin;
  Ay = screen({0, 1, 0}) - Origin;
}

namespace {

bool AnyDirty(const Scene& scene) {
  for (const auto& root : scene.Roots())
    for (const auto& g : root->GetComponentsInChildren<Graphic>())
      if (g->IsActiveAndEnabled() && g->IsVerticesDirty()) return true;
  return false;
}

}  // namespace

void DrawOrder::PrepareFrame(Engine& engine) {
  // Images read from a scene name their sprite only; the sheets give it.
  for (const auto& root : engine.GetScene().Roots())
    for (const auto& image : root->GetComponentsInChildren<Image>())
      if (const auto& sprite = image->GetSprite(); sprite && !sprite->Texture && !sprite->Name.empty())
        image->SetSprite(SpriteSheet::Resolve(engine.Res(), sprite->Name));
  auto& updater = CanvasUpdater::Install();
  for (int pass = 0; pass < kMaxRebuildPasses && AnyDirty(engine.GetScene()); ++pass) updater.Run();
}

std::vector<std::shared_ptr<Canvas>> DrawOrder::RootCanvases(const Scene& scene) {
  std::vector<std::shared_ptr<Canvas>> canvases;
  for (const auto& root : scene.Roots())
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas()) canvases.push_back(canvas);
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  std::stable_sort(canvases.begin(), canvases.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
  return canvases;
}

std::optional<PixelRect> DrawOrder::PixelClip(std::optional<RectF> clip, const Camera* camera, int screenHeight) {
  if (camera) clip = clip ? RectF::Intersect(*clip, camera->PixelRect()) : camera->PixelRect();  // its viewport
  if (!clip) return std::nullopt;
  const float h = static_cast<float>(screenHeight);
  return PixelRect{static_cast<int>(std::ceil(clip->xMin() - 0.5f)), static_cast<int>(std::floor(h - clip->yMax() - 0.5f)) + 1,
                   static_cast<int>(std::ceil(clip->xMax() - 0.5f)), static_cast<int>(std::floor(h - clip->yMin() - 0.5f)) + 1};
}

void DrawOrder::LineStrip(const LineRenderer& line, std::vector<LinePoint>& out) {
  const auto& points = line.Positions();
  if (points.size() < 2) return;
  const ScreenMap toScreen(line.Object(), Canvas::EventCameraOf(line.Object()).get());
  const float unit = std::sqrt(toScreen.Ax.x * toScreen.Ax.x + toScreen.Ax.y * toScreen.Ax.y);  // widths are local units
  std::vector<Vec2> p;
  for (const Vec3& q : points) {
    const Vec2 s = toScreen.Apply(q);
    if (p.empty() || s.x != p.back().x || s.y != p.back().y) p.push_back(s);  // a repeated point has no direction
  }
  if (p.size() < 2) return;
  // Width and colour run from the first point to the last by length.
  std::vector<float> along(p.size(), 0);
  for (std::size_t i = 1; i < p.size(); ++i) {
    const Vec2 d = p[i] - p[i - 1];
    along[i] = along[i - 1] + std::sqrt(d.x * d.x + d.y * d.y);
  }
  auto normalOf = [&](std::size_t a, std::size_t b) {
    const Vec2 d = p[b] - p[a];
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    return Vec2{-d.y / len, d.x / len};
  };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  std::vector<LinePoint> left(p.size()), right(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // A mitred join: the two segments' normals averaged, lengthened so the
    // edges stay parallel to each segment, up to kMaxMiter widths.
    Vec2 n = i == 0 ? normalOf(0, 1) : i + 1 == p.size() ? normalOf(i - 1, i) : Vec2{};
    float scale = 1;
    if (i > 0 && i + 1 < p.size()) {
      const Vec2 a = normalOf(i - 1, i), b = normalOf(i, i + 1);
      Vec2 m = a + b;
      const float len = std::sqrt(m.x * m.x + m.y * m.y);
      m = len > 1e-6f ? m * (1 / len) : a;
      const float cosHalf = m.x * a.x + m.y * a.y;
      n = m;
      scale = cosHalf > 1 / kMaxMiter ? 1 / cosHalf : kMaxMiter;
    }
    const float t = along.back() > 0 ? along[i] / along.back() : 0;
    const float half = lerp(line.StartWidth(), line.EndWidth(), t) * unit * 0.5f * scale;
    const ColorF c0 = line.StartColor(), c1 = line.EndColor();
    const ColorF c{lerp(c0.r, c1.r, t), lerp(c0.g, c1.g, t), lerp(c0.b, c1.b, t), lerp(c0.a, c1.a, t)};
    left[i] = {p[i] + n * half, c};
    right[i] = {p[i] - n * half, c};
  }
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    out.insert(out.end(), {left[i], right[i], right[i + 1], right[i + 1], left[i + 1], left[i]});
}
