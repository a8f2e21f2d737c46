/*
 * Turns changes to an element's look into queued mesh rebuilds, and answers whether a pointer hits
 * it. A setter raises a dirty flag; SetVerticesDirty also joins the CanvasUpdater's queue, and the
 * later Rebuild fills m_Building through OnPopulateMesh and swaps it into m_Mesh. A material
 * change on its own queues nothing and leaves the mesh alone. Subclasses supply the mesh and a hit
 * filter, and Raycast runs that filter last.
 */
#include "engine/ui/graphic.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/layout_rebuilder.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"

void Graphic::SetColor(ColorF color) {
  if (color == m_Color) return;
  m_Color = color;
  SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
  if (material == m_Material) return;
  m_Material = std::move(material);
  SetMaterialDirty();
}

const std::shared_ptr<Material>& Graphic::MaterialForRendering() const noexcept {
  return m_Material ? m_Material : Material::Default();
}

std::shared_ptr<Texture2D> Graphic::MainTexture() const {
  const auto& material = MaterialForRendering();
  return material->MainTexture() ? material->MainTexture() : Texture2D::WhiteTexture();
}

void Graphic::SetVerticesDirty() {
  m_VerticesDirty = true;
  auto* updater = CanvasUpdater::TryCurrent();
  if (!updater || m_QueueToken == updater->QueueToken()) return;  // none, or already waiting in its queue
  // The lock fails while no shared_ptr owns the graphic. The flag then stays set and the token
  // stays old, so the next call tries to queue again.
  if (auto self = weak_from_this().lock()) {
    updater->QueueRebuild(std::static_pointer_cast<Graphic>(self));
    m_QueueToken = updater->QueueToken();
  }
}

void Graphic::SetMaterialDirty() { m_MaterialDirty = true; }

void Graphic::SetLayoutDirty() {
  if (auto object = ObjectPtr()) LayoutRebuilder::MarkLayoutForRebuild(*object);
}

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

void Graphic::Rebuild() {
  m_MaterialDirty = false;  // the renderer reads the material when it draws
  if (!m_VerticesDirty) return;
  // Cleared first: a rebuild that throws is not retried every frame, only
  // after the next change, and the last good mesh stays.
  m_VerticesDirty = false;
  // The buffer still holds the mesh swapped out last time, or the partial output of a rebuild that
  // threw.
  m_Building.Clear();
  OnPopulateMesh(m_Building);
  std::swap(m_Mesh, m_Building);
}

std::shared_ptr<RectTransform> Graphic::GetRectTransform() const { return GetComponent<RectTransform>(); }

std::shared_ptr<Canvas> Graphic::GetCanvas() const {
  auto object = ObjectPtr();
  return object ? Canvas::Nearest(*object) : nullptr;
}

// Rounds in world space and converts back, so a point at world x 10.4 returns as the local point
// for 10. World-space canvases are excluded because their units are not screen pixels.
Vec2 Graphic::PixelAdjustPoint(Vec2 point) const {
  auto canvas = GetCanvas();
  if (!canvas) return point;
  auto root = canvas->RootCanvas();
  if (!root->PixelPerfect() || root->GetRenderMode() == RenderMode::WorldSpace) return point;
  const SceneObject& o = Object();
  Vec3 world = o.LocalToWorld({point.x, point.y, 0});
  world.x = std::round(world.x);
  world.y = std::round(world.y);
  return o.WorldToLocal(world).xy();
}

bool Graphic::Raycast(Vec2 screenPoint, const Camera* eventCamera) {
  if (!IsActiveAndEnabled() || !m_RaycastTarget) return false;
  auto rect = GetRectTransform();
  if (!rect || !RectangleContainsScreenPoint(*rect, screenPoint, eventCamera)) return false;
  return IsRaycastLocationValid(screenPoint, eventCamera);
}

bool Graphic::IsRaycastLocationValid(Vec2, const Camera*) { return true; }

void Graphic::OnPopulateMesh(VertexStream& toFill) { AddRectQuad(toFill, {0, 0, 1, 1}); }

// Pairs each corner of the rectangle with the same corner of `uv`: with uv {0.5, 0, 0.5, 1} the
// lower-left vertex gets (0.5, 0) and the upper-right (1, 1).
void Graphic::AddRectQuad(VertexStream& toFill, RectF uv) const {
  auto rect = GetRectTransform();
  const RectF r = rect ? rect->Rect() : RectF{};
  UiVertex v;
  v.color = ToRgba8(m_Color);
  std::array<UiVertex, 4> quad{v, v, v, v};
  quad[0].position = {r.xMin(), r.yMin(), 0};
  quad[0].uv0 = {uv.xMin(), uv.yMin(), 0, 0};
  quad[1].position = {r.xMin(), r.yMax(), 0};
  quad[1].uv0 = {uv.xMin(), uv.yMax(), 0, 0};
  quad[2].position = {r.xMax(), r.yMax(), 0};
  quad[2].uv0 = {uv.xMax(), uv.yMax(), 0, 0};
  quad[3].position = {r.xMax(), r.yMin(), 0};
  quad[3].uv0 = {uv.xMax(), uv.yMin(), 0, 0};
  toFill.AddQuad(quad);
}

void Graphic::OnCreated() {
  // SetVerticesDirty can queue a rebuild only when an updater exists, so it is installed before
  // the graphic is first enabled.
  CanvasUpdater::Install();
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

void Graphic::OnEnable() { SetAllDirty(); }

// Writes the fields directly, so nothing is marked dirty here. A named shader gets a new Material
// for this graphic, not one shared with others.
void Graphic::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.Read("color", m_Color);
  read.Read("raycastTarget", m_RaycastTarget);
  if (std::string shader; read.Read("material", shader)) m_Material = std::make_shared<Material>(Shader::Find(shader));
}
