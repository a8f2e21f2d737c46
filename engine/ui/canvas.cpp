/*
 * Keeps a screen-space root canvas laid over its display or camera, and answers which canvas and
 * camera an object belongs to. Setters store a value, refit through FitToScreen() and, where
 * meshes depend on it, mark the graphics below dirty. Questions about area and camera go to
 * RootCanvas() first, so a nested canvas answers with its root's mode, camera and display.
 * Enabling enrols the canvas with the CanvasUpdater and disabling withdraws it.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/ui/canvas_updater.h"
#include "engine/component_registry.h"
#include "engine/ui/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/camera.h"
#include "engine/ui/display.h"
#include "engine/ui/graphic.h"

SHELL_REGISTER_COMPONENT(Canvas);

void Canvas::SetRenderMode(RenderMode mode) {
  if (mode == m_RenderMode) return;
  m_RenderMode = mode;
  // Does nothing when the new mode is WorldSpace, so the object then stays where the last
  // screen-space fit put it.
  FitToScreen();
  MarkGraphicsDirty();
}

void Canvas::SetScaleFactor(float factor) {
  if (!(factor > 0))
    throw std::invalid_argument("Canvas::SetScaleFactor: the scale factor must be above 0, got " + std::to_string(factor));
  // CanvasScaler passes its factor on at every run; without this return each run would rebuild all
  // the meshes below.
  if (factor == m_ScaleFactor) return;
  m_ScaleFactor = factor;
  FitToScreen();
  MarkGraphicsDirty();
}

void Canvas::SetPixelPerfect(bool value) {
  if (value == m_PixelPerfect) return;
  m_PixelPerfect = value;
  MarkGraphicsDirty();
}

void Canvas::SetWorldCamera(const std::shared_ptr<Camera>& camera) {
  // A destroyed camera locks to null, so passing null after its death counts as no change.
  if (camera == m_WorldCamera.lock()) return;
  m_WorldCamera = camera;
  FitToScreen();
  MarkGraphicsDirty();
}

void Canvas::SetPlaneDistance(float distance) {
  if (!std::isfinite(distance))
    throw std::invalid_argument("Canvas::SetPlaneDistance: the distance must be finite, got " + std::to_string(distance));
  if (distance == m_PlaneDistance) return;
  m_PlaneDistance = distance;
  // The distance only shifts the canvas along z and does not enter its scale, so the meshes stay
  // valid.
  FitToScreen();
}

void Canvas::MarkGraphicsDirty() {
  auto object = ObjectPtr();
  if (!object) return;
  for (const auto& graphic : object->GetComponentsInChildren<Graphic>(true)) graphic->SetVerticesDirty();
}

std::shared_ptr<Camera> Canvas::EventCamera() const {
  auto root = RootCanvas();
  if (root->m_RenderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  auto camera = root->WorldCamera();
  // An inactive or disabled camera counts as none, which is how camera mode falls back to the
  // overlay layout in PixelRect() and FitToScreen().
  return camera && camera->IsActiveAndEnabled() ? camera : nullptr;
}

// Starts at the object itself and climbs. A disabled canvas does not end the search; it is passed
// over in favour of another on the same object or one further up.
std::shared_ptr<Canvas> Canvas::Nearest(const SceneObject& object) {
  for (auto o = object.shared_from_this(); o; o = o->Parent()) {
    auto canvas = o->GetComponent<Canvas>();
    if (!canvas) continue;
    if (canvas->IsActiveAndEnabled()) return canvas;
    for (auto& other : o->GetComponents<Canvas>())  // a second canvas on the object, rare
      if (other->IsActiveAndEnabled()) return other;
  }
  return nullptr;
}

std::shared_ptr<Camera> Canvas::EventCameraOf(const SceneObject& object) {
  auto canvas = Nearest(object);
  return canvas ? canvas->EventCamera() : nullptr;
}

// Only canvases above count, not whether this one is enabled. A canvas without an object or parent
// is a root.
bool Canvas::IsRootCanvas() const {
  auto object = ObjectPtr();
  auto parent = object ? object->Parent() : nullptr;
  return !parent || !Nearest(*parent);
}

std::shared_ptr<Canvas> Canvas::RootCanvas() const {
  // shared_from_this() gives a pointer to const in a const method, while callers get a mutable
  // canvas.
  auto self = std::const_pointer_cast<Canvas>(std::static_pointer_cast<const Canvas>(shared_from_this()));
  std::shared_ptr<Canvas> root = self;
  auto object = ObjectPtr();
  if (!object) return root;
  // Climbs to the top without stopping, each hit replacing the last, so the highest active canvas
  // wins even with disabled ones in between.
  for (auto o = object->Parent(); o; o = o->Parent())
    for (const auto& canvas : o->GetComponents<Canvas>())
      if (canvas->IsActiveAndEnabled()) root = canvas;
  return root;
}

RectF Canvas::PixelRect() const {
  auto root = RootCanvas();
  if (root->m_RenderMode != RenderMode::WorldSpace) {
    // Overlay mode gives no camera here and takes the display's size below, as does camera mode
    // without a live camera.
    if (auto camera = root->EventCamera()) return camera->PixelRect();
    const Vec2 size = Display(root->m_TargetDisplay).RenderingSize();
    return {0, 0, size.x, size.y};
  }
  auto rect = root->GetComponent<RectTransform>();
  if (!rect) return {};
  auto camera = root->EventCamera();
  // Without a camera, world units are taken as screen pixels. When no bounds come back the area is
  // empty.
  return ScreenBounds(*rect, camera.get()).value_or(RectF{});
}

void Canvas::FitToScreen() {
  auto object = ObjectPtr();
  if (!object || m_RenderMode == RenderMode::WorldSpace || !IsRootCanvas()) return;
  auto rect = object->GetComponent<RectTransform>();
  if (!rect) return;
  const RectF pixels = PixelRect();
  // With both anchors on one point the size delta is the full size, independent of any parent. The
  // centred pivot lets the object's position be the centre of the covered area.
  rect->SetAnchorMin({0, 0});
  rect->SetAnchorMax({0, 0});
  rect->SetPivot({0.5f, 0.5f});
  rect->SetSizeDelta({pixels.width / m_ScaleFactor, pixels.height / m_ScaleFactor});
  object->SetLocalEulerAngles({0, 0, 0});
  auto camera = EventCamera();
  if (!camera) {
    // At 1280x720 and factor 2 the element is 640x360 units, scaled by 2 and centred at (640,
    // 360).
    object->SetLocalScale({m_ScaleFactor, m_ScaleFactor, 1});
    object->SetWorldPosition({pixels.Center().x, pixels.Center().y, 0});
    return;
  }
  // Canvas units -> pixels -> the camera's world units.
  const float scale = m_ScaleFactor * camera->UnitsPerPixel();
  // For a 540 pixel high view of size 5 and factor 2, the canvas is 270 units high and the scale 2
  // * 10 / 540, so it spans 10 world units, the whole view height. An empty view gives 0, and the
  // previous scale is kept rather than collapsing the canvas.
  if (scale > 0) object->SetLocalScale({scale, scale, scale});
  object->SetWorldPosition(camera->Object().WorldPosition() + Vec3{0, 0, m_PlaneDistance});
}

void Canvas::OnEnable() {
  CanvasUpdater::Install().Enrol(std::static_pointer_cast<Canvas>(shared_from_this()));
  FitToScreen();
}

void Canvas::OnDisable() {
  // TryCurrent() may give null, in which case there is nothing to withdraw from; Install() is left
  // to the enabling side.
  if (auto* updater = CanvasUpdater::TryCurrent()) updater->Withdraw(*this);
}

void Canvas::OnCreated() {
  CanvasUpdater::Install();
  // FitToScreen() and the world-space PixelRect() need this element and give up without it.
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

// Writes the fields directly, past the setters, so nothing is refitted or marked dirty here; the
// next FitToScreen() uses the new values.
void Canvas::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.ReadEnum("renderMode", m_RenderMode,
                {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                 {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                 {"WorldSpace", RenderMode::WorldSpace}});
  read.ReadComponent("worldCamera", m_WorldCamera);
  read.Read("planeDistance", m_PlaneDistance);
  if (float factor = 0; read.Read("scaleFactor", factor)) {
    if (!(factor > 0)) read.Fail("scaleFactor", "must be above 0, got " + std::to_string(factor));
    m_ScaleFactor = factor;
  }
  read.Read("referencePixelsPerUnit", m_ReferencePixelsPerUnit);
  read.Read("targetDisplay", m_TargetDisplay);
  read.Read("sortingOrder", m_SortingOrder);
  read.Read("pixelPerfect", m_PixelPerfect);
}
