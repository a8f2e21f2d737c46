#include "engine/present/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/present/draw_order.h"
#include "engine/render/png_codec.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

SoftwareRenderer& SoftwareRenderer::Current() { return Engine::Current().Service<SoftwareRenderer>(); }

namespace {

std::size_t CheckedDisplay(int display) {
  if (display < 0 || display >= Display::kMaxDisplays)
    throw std::out_of_range("SoftwareRenderer: display " + std::to_string(display) + " is not one of 0 .. " +
                            std::to_string(Display::kMaxDisplays - 1));
  return static_cast<std::size_t>(display);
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

  DrawOrder::PrepareFrame();
  DrawOrder::RootCanvases(engine.GetScene(), display, m_Canvases);  // kept: its capacity stays
  for (Canvas* canvas : m_Canvases) {
    const auto camera = canvas->EventCamera();
    DrawOrder::Visit(*canvas, [&](Graphic& graphic, const Placement& placement) { DrawGraphic(graphic, placement, camera.get(), *frame); });
  }
  return *frame;
}

void SoftwareRenderer::DrawGraphic(Graphic& graphic, const Placement& placement, const Camera* camera, Texture2D& target) {
  const VertexStream& mesh = graphic.Mesh();
  if (mesh.IndexCount() < 3) return;
  const auto& material = graphic.MaterialForRendering();
  const auto texture = graphic.MainTexture();

  RasterState state;
  state.Texture = texture.get();
  state.Shader = material->GetShader()->Kind();
  if (auto dot = material->GetColor(Shader::kColorDotProperty)) state.ColorDot = *dot;
  const float screenH = static_cast<float>(target.Height());
  if (const auto clip = DrawOrder::PixelClip(placement.Clip, camera, target.Height())) {
    state.Clipped = true;
    state.Clip = *clip;
    if (state.Clip.Empty()) return;
  }

  const ScreenMap& toScreen = placement.ToScreen;
  std::vector<MeshVertex>& verts = m_Vertices;  // kept: grows to the largest mesh, then allocates no more
  verts.clear();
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
    verts.push_back({p.x, screenH - p.y, v.color, v.uv0.x, v.uv0.y});
  }
  ++m_Stats.DrawCalls;
  m_Stats.Vertices += mesh.VertexCount();
  m_Stats.Indices += mesh.IndexCount();
  if (!m_Raster) m_Raster.emplace(target);
  Rasterizer& raster = *m_Raster;
  raster.SetTarget(target);
  raster.SetState(state);
  // Its quads snapped onto whole pixels where they map a texel to a pixel.
  raster.DrawMesh(verts, mesh.Indices());
}
