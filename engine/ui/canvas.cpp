#include "engine/ui/canvas.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/application.h"
#include "engine/ui/canvas_updater.h"
#include "engine/component_registry.h"
#include "engine/ui/rect_transform.h"
#include "engine/scene_object.h"

SHELL_REGISTER_COMPONENT(Canvas);

void Canvas::SetRenderMode(RenderMode mode) {
  if (mode == m_RenderMode) return;
  m_RenderMode = mode;
  FitToScreen();
}

void Canvas::SetScaleFactor(float factor) {
  if (!(factor > 0))
    throw std::invalid_argument("Canvas::SetScaleFactor: the scale factor must be above 0, got " + std::to_string(factor));
  if (factor == m_ScaleFactor) return;
  m_ScaleFactor = factor;
  FitToScreen();
}

bool Canvas::IsRootCanvas() const {
  auto object = ObjectPtr();
  if (!object) return true;
  for (auto o = object->Parent(); o; o = o->Parent())
    for (const auto& canvas : o->GetComponents<Canvas>())
      if (canvas->IsActiveAndEnabled()) return false;
  return true;
}

std::shared_ptr<Canvas> Canvas::RootCanvas() const {
  auto self = std::const_pointer_cast<Canvas>(std::static_pointer_cast<const Canvas>(shared_from_this()));
  std::shared_ptr<Canvas> root = self;
  auto object = ObjectPtr();
  if (!object) return root;
  for (auto o = object->Parent(); o; o = o->Parent())
    for (const auto& canvas : o->GetComponents<Canvas>())
      if (canvas->IsActiveAndEnabled()) root = canvas;
  return root;
}

RectF Canvas::PixelRect() const {
  auto root = RootCanvas();
  if (root->m_RenderMode != RenderMode::WorldSpace)
    return {0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  auto rect = root->GetComponent<RectTransform>();
  if (!rect) return {};
  auto corners = rect->WorldCorners();
  Vec2 lo{corners[0].x, corners[0].y}, hi = lo;
  for (const Vec3& c : corners) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
  }
  return RectF::MinMax(lo, hi);
}

void Canvas::FitToScreen() {
  auto object = ObjectPtr();
  if (!object || m_RenderMode == RenderMode::WorldSpace || !IsRootCanvas()) return;
  auto rect = object->GetComponent<RectTransform>();
  if (!rect) return;
  const Vec2 screen{static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  object->SetLocalScale({m_ScaleFactor, m_ScaleFactor, 1});
  object->SetLocalEulerAngles({0, 0, 0});
  rect->SetAnchorMin({0, 0});
  rect->SetAnchorMax({0, 0});
  rect->SetPivot({0.5f, 0.5f});
  rect->SetSizeDelta({screen.x / m_ScaleFactor, screen.y / m_ScaleFactor});
  object->SetWorldPosition({screen.x / 2, screen.y / 2, 0});
}

void Canvas::OnCreated() {
  CanvasUpdater::Install();
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

void Canvas::Deserialize(const nlohmann::json& settings, const SceneReadContext&) {
  if (auto it = settings.find("renderMode"); it != settings.end()) {
    const std::string mode = it->get<std::string>();
    if (mode == "ScreenSpaceOverlay") m_RenderMode = RenderMode::ScreenSpaceOverlay;
    else if (mode == "ScreenSpaceCamera") m_RenderMode = RenderMode::ScreenSpaceCamera;
    else if (mode == "WorldSpace") m_RenderMode = RenderMode::WorldSpace;
    else throw std::runtime_error("Canvas: unknown renderMode \"" + mode + "\"");
  }
  const float factor = settings.value("scaleFactor", m_ScaleFactor);
  if (!(factor > 0)) throw std::runtime_error("Canvas: scaleFactor must be above 0, got " + std::to_string(factor));
  m_ScaleFactor = factor;
  m_ReferencePixelsPerUnit = settings.value("referencePixelsPerUnit", m_ReferencePixelsPerUnit);
  m_TargetDisplay = settings.value("targetDisplay", m_TargetDisplay);
  m_SortingOrder = settings.value("sortingOrder", m_SortingOrder);
  m_PixelPerfect = settings.value("pixelPerfect", m_PixelPerfect);
}
