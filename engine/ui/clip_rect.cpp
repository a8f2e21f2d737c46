#include "engine/ui/clip_rect.h"

#include <algorithm>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

SHELL_REGISTER_COMPONENT(ClipRect);

namespace {

std::shared_ptr<Camera> CameraOf(const SceneObject& object) {
  for (auto o = object.shared_from_this(); o; o = o->Parent())
    for (const auto& canvas : o->GetComponents<Canvas>())
      if (canvas->IsActiveAndEnabled()) return canvas->EventCamera();
  return nullptr;
}

RectF Intersect(RectF a, RectF b) {
  const Vec2 lo{std::max(a.xMin(), b.xMin()), std::max(a.yMin(), b.yMin())};
  const Vec2 hi{std::min(a.xMax(), b.xMax()), std::min(a.yMax(), b.yMax())};
  return RectF::MinMax(lo, {std::max(lo.x, hi.x), std::max(lo.y, hi.y)});
}

}  // namespace

RectF ClipRect::ScreenRect() const {
  auto rect = GetComponent<RectTransform>();
  if (!rect) return {};
  auto camera = CameraOf(Object());
  return ScreenBounds(*rect, camera.get()).value_or(RectF{});
}

std::optional<RectF> ClipRect::ScreenClipOf(const Graphic& graphic) {
  std::optional<RectF> clip;
  for (auto o = graphic.ObjectPtr(); o; o = o->Parent())
    for (const auto& c : o->GetComponents<ClipRect>())
      if (c->IsActiveAndEnabled()) clip = clip ? Intersect(*clip, c->ScreenRect()) : c->ScreenRect();
  return clip;
}

bool ClipRect::Admits(const Graphic& graphic, Vec2 screenPoint) {
  const auto clip = ScreenClipOf(graphic);
  return !clip || clip->Contains(screenPoint);
}

bool ClipRect::IsCulled(const Graphic& graphic) {
  const auto clip = ScreenClipOf(graphic);
  if (!clip) return false;
  auto rect = graphic.GetRectTransform();
  auto object = graphic.ObjectPtr();
  if (!rect || !object) return true;
  auto camera = CameraOf(*object);
  const auto bounds = ScreenBounds(*rect, camera.get());
  if (!bounds) return true;
  const RectF visible = Intersect(*clip, *bounds);
  return visible.width <= 0 || visible.height <= 0;
}
