#include "engine/present/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/png_codec.h"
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


bool AnyDirty(const Scene& scene) {
  for (const auto& root : scene.Roots())
    for (const auto& g : root->GetComponentsInChildren<Graphic>())
      if (g->IsActiveAndEnabled() && g->IsVerticesDirty()) return true;
  return false;
}

}  // namespace

SoftwareRenderer::SoftwareRenderer() : m_Clip(&ClipRect::ScreenClipOf) {}

SoftwareRenderer& SoftwareRenderer::Current() { return Engine::Current().Service<SoftwareRenderer>(); }

namespace {

std::size_t CheckedDisplay(int display) {
  if (display < 0 || display >= Display::kMaxDisplays)
    throw std::out_of_range("SoftwareRenderer: display " + std::to_string(display) + " is not one of 0 .. " +
                            std::to_string(Display::kMaxDisplays - 1));
  return static_cast<std::size_t>(display);
}

// A camera canvas shows where its camera draws; any other root canvas on its own display.
int DisplayOf(const Canvas& canvas) {
  auto camera = canvas.EventCamera();
  return camera ? camera->TargetDisplay() : canvas.TargetDisplay();
}

}  // namespace

const Texture2D& SoftwareRenderer::Frame(int display) const {
  static const Texture2D kNone("Frame", 0, 0);
  const auto& frame = m_Frames[CheckedDisplay(display)];
  return frame ? *frame : kNone;
}

const Texture2D& SoftwareRenderer::Render(int display) {
  auto& frame = m_Frames[CheckedDisplay(display)];
  Engine& engine = Engine::Current();
  const Vec2 size = Display(display).RenderingSize();
  const int width = std::max(0, static_cast<int>(size.x)), height = std::max(0, static_cast<int>(size.y));
  if (!frame) frame = std::make_unique<Texture2D>("Frame", width, height);
  if (frame->Width() != width || frame->Height() != height) frame->Resize(width, height);
  frame->Fill(kClearColor);

  auto& updater = CanvasUpdater::Install();
  for (int pass = 0; pass < kMaxRebuildPasses && AnyDirty(engine.GetScene()); ++pass) updater.Run();

  std::vector<std::shared_ptr<Canvas>> canvases;
  for (const auto& root : engine.GetScene().Roots())
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas() && DisplayOf(*canvas) == display) canvases.push_back(canvas);
  // Camera canvases by their camera's depth, then overlays over them; then sorting order.
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  std::stable_sort(canvases.begin(), canvases.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
  for (const auto& canvas : canvases) DrawTree(canvas->Object(), *frame);
  return *frame;
}

void SoftwareRenderer::Screenshot(const std::string& path, int display) { PngCodec::WriteFile(Render(display), path); }

void SoftwareRenderer::DrawTree(const SceneObject& object, Texture2D& target) {
  if (!object.ActiveSelf()) return;
  for (const auto& component : object.Components()) {
    if (!component->IsActiveAndEnabled()) continue;
    if (auto graphic = std::dynamic_pointer_cast<Graphic>(component)) DrawGraphic(*graphic, target);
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
