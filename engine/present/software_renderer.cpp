#include "engine/present/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/sprite_sheet.h"
#include "engine/ui/image.h"
#include "engine/ui/line_renderer.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/graphic.h"

namespace {

// An object's local-space to screen-pixel map: the UI never tilts out of the
// screen's plane and cameras are orthographic, so three points fix it.
struct Affine2 {
  Vec2 origin, ax, ay;
  Affine2(const SceneObject& o, const Camera* camera) {
    auto screen = [&](Vec3 local) {
      const Vec3 world = o.LocalToWorld(local);
      Vec2 p = world.xy();  // without a camera, world space is screen pixels
      if (camera) camera->WorldToScreenPoint(world, p);
      return p;
    };
    origin = screen({0, 0, 0});
    ax = screen({1, 0, 0}) - origin;
    ay = screen({0, 1, 0}) - origin;
  }
  [[nodiscard]] Vec2 Apply(Vec3 p) const { return origin + ax * p.x + ay * p.y; }
};


// Images read from a scene name their sprite only; the sheets give it.
void ResolveSprites(Engine& engine) {
  for (const auto& root : engine.GetScene().Roots())
    for (const auto& image : root->GetComponentsInChildren<Image>())
      if (const auto& sprite = image->GetSprite(); sprite && !sprite->Texture && !sprite->Name.empty())
        image->SetSprite(SpriteSheet::Resolve(engine.Res(), sprite->Name));
}

bool AnyDirty(const Scene& scene) {
  for (const auto& root : scene.Roots())
    for (const auto& g : root->GetComponentsInChildren<Graphic>())
      if (g->IsActiveAndEnabled() && g->IsVerticesDirty()) return true;
  return false;
}

}  // namespace

SoftwareRenderer::SoftwareRenderer() : m_Frame("Frame", 0, 0), m_Clip(&ClipRect::ScreenClipOf) {}

SoftwareRenderer& SoftwareRenderer::Current() { return Engine::Current().Service<SoftwareRenderer>(); }

const Texture2D& SoftwareRenderer::Render() {
  Engine& engine = Engine::Current();
  const int width = std::max(0, Screen::Width()), height = std::max(0, Screen::Height());
  if (m_Frame.Width() != width || m_Frame.Height() != height) m_Frame.Resize(width, height);
  m_Frame.Fill(kClearColor);
  m_Stats = {};

  ResolveSprites(engine);
  auto& updater = CanvasUpdater::Install();
  for (int pass = 0; pass < kMaxRebuildPasses && AnyDirty(engine.GetScene()); ++pass) updater.Run();

  std::vector<std::shared_ptr<Canvas>> canvases;
  for (const auto& root : engine.GetScene().Roots())
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas()) canvases.push_back(canvas);
  // Camera canvases by their camera's depth, then overlays over them; then sorting order.
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  std::stable_sort(canvases.begin(), canvases.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
  for (const auto& canvas : canvases) DrawTree(canvas->Object(), m_Frame);
  return m_Frame;
}

void SoftwareRenderer::DrawTree(const SceneObject& object, Texture2D& target) {
  if (!object.ActiveSelf()) return;
  for (const auto& component : object.Components()) {
    if (!component->IsActiveAndEnabled()) continue;
    if (auto graphic = std::dynamic_pointer_cast<Graphic>(component)) DrawGraphic(*graphic, target);
    else if (auto line = std::dynamic_pointer_cast<LineRenderer>(component)) DrawLine(*line, target);
  }
  for (const auto& child : object.Children()) DrawTree(*child, target);
}

void SoftwareRenderer::DrawGraphic(Graphic& graphic, Texture2D& target) {
  const VertexStream& mesh = graphic.Mesh();
  if (mesh.IndexCount() < 3) return;
  const auto& material = graphic.MaterialForRendering();
  const auto texture = graphic.MainTexture();

  RasterState state;
  state.Texture = texture.get();
  state.Shader = material->GetShader()->Kind();
  if (auto dot = material->GetColor(Shader::kColorDotProperty)) state.ColorDot = *dot;
  const float screenH = static_cast<float>(target.Height());
  const auto camera = Canvas::EventCameraOf(graphic.Object());
  std::optional<RectF> clip = m_Clip ? m_Clip(graphic) : std::nullopt;
  if (camera) clip = clip ? RectF::Intersect(*clip, camera->PixelRect()) : camera->PixelRect();  // its viewport
  if (clip) {
    // Whole pixels whose centre falls in the rectangle (left and lower edges
    // in); rows count downwards from the top.
    state.Clipped = true;
    state.Clip = {static_cast<int>(std::ceil(clip->xMin() - 0.5f)), static_cast<int>(std::floor(screenH - clip->yMax() - 0.5f)) + 1,
                  static_cast<int>(std::ceil(clip->xMax() - 0.5f)), static_cast<int>(std::floor(screenH - clip->yMin() - 0.5f)) + 1};
    if (state.Clip.Empty()) return;
  }

  const Affine2 toScreen(graphic.Object(), camera.get());
  std::vector<RasterVertex> verts;
  verts.reserve(mesh.VertexCount());
  for (const UiVertex& v : mesh.Vertices()) {
    const Vec2 p = toScreen.Apply(v.position);
    verts.push_back({p.x, screenH - p.y, ToColorF(v.color), v.uv0.x, v.uv0.y});
  }
  ++m_Stats.DrawCalls;
  m_Stats.Vertices += mesh.VertexCount();
  m_Stats.Indices += mesh.IndexCount();
  Rasterizer raster(target);
  raster.SetState(state);
  const auto& idx = mesh.Indices();
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    // A quad as VertexStream::AddQuad makes it: (a, b, c) then (c, d, a).
    if (i + 5 < idx.size() && idx[i + 3] == idx[i + 2] && idx[i + 5] == idx[i] && idx[i + 1] == idx[i] + 1 &&
        idx[i + 2] == idx[i] + 2 && idx[i + 4] == idx[i] + 3) {
      raster.DrawQuad(verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]], verts[idx[i + 4]]);
      i += 3;
      continue;
    }
    raster.DrawTriangle(verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]);
  }
}

void SoftwareRenderer::DrawLine(const LineRenderer& line, Texture2D& target) {
  const auto& points = line.Positions();
  if (points.size() < 2) return;
  const Affine2 toScreen(line.Object(), Canvas::EventCameraOf(line.Object()).get());
  const float screenH = static_cast<float>(target.Height());
  const float unit = std::sqrt(toScreen.ax.x * toScreen.ax.x + toScreen.ax.y * toScreen.ax.y);  // widths are local units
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
  std::vector<RasterVertex> left(p.size()), right(p.size());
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
    const Vec2 l = p[i] + n * half, r = p[i] - n * half;
    left[i] = {l.x, screenH - l.y, c, 0, 0};
    right[i] = {r.x, screenH - r.y, c, 0, 0};
  }
  ++m_Stats.DrawCalls;
  m_Stats.Vertices += 2 * p.size();
  m_Stats.Indices += 6 * (p.size() - 1);
  Rasterizer raster(target);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    raster.DrawTriangle(left[i], right[i], right[i + 1]);
    raster.DrawTriangle(right[i + 1], left[i + 1], left[i]);
  }
}
