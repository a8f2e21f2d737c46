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

SoftwareRenderer::SoftwareRenderer() : m_Clip(&ClipRect::ScreenClipOf) {}

SoftwareRenderer& SoftwareRenderer::Current() { return Engine::Current().Service<SoftwareRenderer>(); }

namespace {

std::size_t CheckedDisplay(int display) {
  DrawOrder::CheckDisplay("SoftwareRenderer", display);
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
  for (const auto& canvas : DrawOrder::RootCanvases(engine.GetScene(), display))
    DrawOrder::Visit(canvas->Object(), [&](Graphic& graphic) { DrawGraphic(graphic, *frame); });
  return *frame;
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
  if (auto clip = DrawOrder::PixelClip(m_Clip ? m_Clip(graphic) : std::nullopt, camera.get(), target.Height())) {
    state.Clipped = true;
    state.Clip = *clip;
    if (state.Clip.Empty()) return;
  }

  const ScreenMap toScreen(graphic.Object(), camera.get());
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
