/*
 * Draws the scene's UI into one reused CPU frame. Render resolves sprites, rebuilds dirty meshes,
 * then walks each active root canvas's object tree in sorting order. Each graphic found there
 * becomes a RasterState and a list of screen-space vertices, which a Rasterizer fills triangle by
 * triangle. Sprites and meshes have to be settled before drawing, because DrawGraphic takes the
 * mesh as it stands.
 */
#include "engine/render/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/png_codec.h"
#include "engine/render/sprite_sheet.h"
#include "engine/ui/image.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/graphic.h"

namespace {

// An object's local-to-world map in the screen's plane: the UI never tilts
// out of it, so three points fix it.
struct Affine2 {
  Vec2 origin, ax, ay;
  explicit Affine2(const SceneObject& o) {
    // Subtracting p0 removes the translation and leaves the axes. With the object at (100, 50) and
    // scale 2, ax is (2, 0), and Apply({3, 0, 0}) gives (106, 50).
    const Vec3 p0 = o.LocalToWorld({0, 0, 0});
    origin = p0.xy();
    ax = (o.LocalToWorld({1, 0, 0}) - p0).xy();
    ay = (o.LocalToWorld({0, 1, 0}) - p0).xy();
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

SoftwareRenderer::SoftwareRenderer() : m_Frame("Frame", 0, 0) {}

SoftwareRenderer& SoftwareRenderer::Current() { return Engine::Current().Service<SoftwareRenderer>(); }

// The result refers to m_Frame, which the next call clears and may resize.
const Texture2D& SoftwareRenderer::Render() {
  Engine& engine = Engine::Current();
  const int width = std::max(0, Screen::Width()), height = std::max(0, Screen::Height());
  if (m_Frame.Width() != width || m_Frame.Height() != height) m_Frame.Resize(width, height);
  m_Frame.Fill(kClearColor);

  ResolveSprites(engine);
  auto& updater = CanvasUpdater::Install();
  // Repeats while a run leaves active graphics dirty; the pass limit keeps graphics that never
  // settle from looping forever.
  for (int pass = 0; pass < kMaxRebuildPasses && AnyDirty(engine.GetScene()); ++pass) updater.Run();

  std::vector<std::shared_ptr<Canvas>> canvases;
  for (const auto& root : engine.GetScene().Roots())
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas()) canvases.push_back(canvas);
  // Stable, so canvases of equal order keep their scene order.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const auto& a, const auto& b) { return a->SortingOrder() < b->SortingOrder(); });
  for (const auto& canvas : canvases) DrawTree(canvas->Object(), m_Frame);
  return m_Frame;
}

void SoftwareRenderer::Screenshot(const std::string& path) { PngCodec::WriteFile(Render(), path); }

void SoftwareRenderer::DrawTree(const SceneObject& object, Texture2D& target) {
  if (!object.ActiveSelf()) return;
  for (const auto& component : object.Components())
    if (auto graphic = std::dynamic_pointer_cast<Graphic>(component); graphic && graphic->IsActiveAndEnabled())
      DrawGraphic(*graphic, target);
  // Children come after their parent's graphics and so paint over them. A nested canvas is drawn
  // here, in tree order, since Render collects root canvases only.
  for (const auto& child : object.Children()) DrawTree(*child, target);
}

void SoftwareRenderer::DrawGraphic(Graphic& graphic, Texture2D& target) {
  const VertexStream& mesh = graphic.Mesh();
  if (mesh.IndexCount() < 3) return;
  const auto& material = graphic.MaterialForRendering();
  const auto texture = graphic.MainTexture();

  RasterState state;
  // A raw pointer: the local texture must outlive the drawing below.
  state.Texture = texture.get();
  state.Shader = material->GetShader()->Kind();
  if (auto dot = material->GetColor(Shader::kColorDotProperty)) state.ColorDot = *dot;
  const float screenH = static_cast<float>(target.Height());
  if (m_Clip) {
    if (auto clip = m_Clip(graphic)) {
      // Whole pixels whose centre falls in the rectangle; y flips downwards.
      state.Clipped = true;
      // The last two values are one past the end. For x from 2.5 to 5 they give 2 and 5, so
      // columns 2 to 4; for y from 10 to 20.5 at height 100, rows 79 to 89.
      state.Clip = {static_cast<int>(std::ceil(clip->xMin() - 0.5f)), static_cast<int>(std::ceil(screenH - clip->yMax() - 0.5f)),
                    static_cast<int>(std::ceil(clip->xMax() - 0.5f)), static_cast<int>(std::ceil(screenH - clip->yMin() - 0.5f))};
      if (state.Clip.Empty()) return;
    }
  }

  const Affine2 toScreen(graphic.Object());
  std::vector<RasterVertex> verts;
  verts.reserve(mesh.VertexCount());
  for (const UiVertex& v : mesh.Vertices()) {
    const Vec2 p = toScreen.Apply(v.position);
    verts.push_back({p.x, screenH - p.y, ToColorF(v.color), v.uv0.x, v.uv0.y});
  }
  Rasterizer raster(target);
  raster.SetState(state);
  const auto& idx = mesh.Indices();
  // Indices left over after the last whole triple are ignored: seven give two triangles. Each
  // index must be below the vertex count.
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) raster.DrawTriangle(verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]);
}
