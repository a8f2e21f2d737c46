#include "engine/present/software_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/present/draw_order.h"
#include "engine/render/png_codec.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/graphic.h"

namespace {

// The walks below visit the scene in place (no list of components is
// made), so that a frame of clean meshes allocates nothing.
bool AnyDirty(const SceneObject& object) {
  if (!object.ActiveSelf()) return false;
  for (const auto& component : object.Components())
    if (const auto* g = dynamic_cast<const Graphic*>(component.get()); g && g->IsActiveAndEnabled() && g->IsVerticesDirty()) return true;
  for (const auto& child : object.Children())
    if (AnyDirty(*child)) return true;
  return false;
}

bool AnyDirty(const Scene& scene) {
  for (const auto& root : scene.Roots())
    if (AnyDirty(*root)) return true;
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
  m_Stats = {};

  auto& updater = CanvasUpdater::Install();
  for (int pass = 0; pass < kMaxRebuildPasses && AnyDirty(engine.GetScene()); ++pass) updater.Run();

  std::vector<Canvas*>& canvases = m_Canvases;  // kept: its capacity stays
  canvases.clear();
  auto collect = [&](auto& self, const SceneObject& object) -> void {
    if (!object.ActiveSelf()) return;
    for (const auto& component : object.Components())
      if (auto* canvas = dynamic_cast<Canvas*>(component.get());
          canvas && canvas->IsActiveAndEnabled() && canvas->IsRootCanvas() && DisplayOf(*canvas) == display)
        canvases.push_back(canvas);
    for (const auto& child : object.Children()) self(self, *child);
  };
  for (const auto& root : engine.GetScene().Roots()) collect(collect, *root);
  // Camera canvases by their camera's depth, then overlays over them; then
  // sorting order; ties keep scene order (an insertion sort: a few canvases,
  // and std::stable_sort would allocate its buffer).
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  for (std::size_t i = 1; i < canvases.size(); ++i)
    for (std::size_t j = i; j > 0 && key(*canvases[j]) < key(*canvases[j - 1]); --j) std::swap(canvases[j], canvases[j - 1]);
  for (Canvas* canvas : canvases) DrawTree(canvas->Object(), *frame);
  return *frame;
}

void SoftwareRenderer::DrawTree(const SceneObject& object, Texture2D& target) {
  if (!object.ActiveSelf()) return;
  for (const auto& component : object.Components()) {
    if (!component->IsActiveAndEnabled()) continue;
    if (auto* graphic = dynamic_cast<Graphic*>(component.get())) DrawGraphic(*graphic, target);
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

  const ScreenMap toScreen(graphic.Object(), camera.get());
  // Kept: grows to the largest mesh, then allocates no more; written in
  // place (only its first vertex-count entries are this mesh's).
  std::vector<MeshVertex>& verts = m_Vertices;
  if (verts.size() < mesh.Vertices().size()) verts.resize(mesh.Vertices().size());
  MeshVertex* out = verts.data();
  const auto& vertices = mesh.Vertices();
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    // A UI vertex is over 100 bytes, of which the position, colour and uv
    // are read (both ends of the vertex, often two cache lines): the mesh
    // has left the cache under the frame's clear, so ask for both lines a
    // couple of quads ahead, far enough to hide the memory's latency.
    if (i + kAhead < vertices.size()) {
      const auto* ahead = reinterpret_cast<const char*>(&vertices[i + kAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + offsetof(UiVertex, uv0) + sizeof(Vec2) - 1);
    }
    const UiVertex& v = vertices[i];
    const Vec2 p = toScreen.Apply(v.position);
    out[i] = {p.x, screenH - p.y, v.color, v.uv0.x, v.uv0.y};
  }
  ++m_Stats.DrawCalls;
  m_Stats.Vertices += mesh.VertexCount();
  m_Stats.Indices += mesh.IndexCount();
  if (!m_Raster) m_Raster.emplace(target);
  Rasterizer& raster = *m_Raster;
  raster.SetTarget(target);
  raster.SetState(state);
  // Its quads snapped onto whole pixels where they map a texel to a pixel.
  raster.DrawMesh({out, vertices.size()}, mesh.Indices());
}
