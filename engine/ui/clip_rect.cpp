/*
 * Computes clips on demand by walking from a graphic up through its ancestors, and answers pointer
 * and culling questions from the result. Nothing is cached, so a moved element or a toggled
 * component counts at the next call. Admits and IsCulled both start from ScreenClipOf, where
 * nullopt means unclipped and an empty rectangle means hidden.
 */
#include "engine/ui/clip_rect.h"

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

SHELL_REGISTER_COMPONENT(ClipRect);

RectF ClipRect::ScreenRect() const {
  auto rect = GetComponent<RectTransform>();
  if (!rect) return {};
  auto camera = Canvas::EventCameraOf(Object());
  // Without bounds the default rectangle is returned, so the element still takes part as a clip.
  return ScreenBounds(*rect, camera.get()).value_or(RectF{});
}

std::optional<RectF> ClipRect::ScreenClipOf(const Graphic& graphic) {
  std::optional<RectF> clip;
  // The components are read in place, not listed: the renderer asks this
  // for every graphic of every frame.
  for (auto o = graphic.ObjectPtr(); o; o = o->Parent())
    for (const auto& component : o->Components())
      if (const auto* c = dynamic_cast<const ClipRect*>(component.get()); c && c->IsActiveAndEnabled())
        clip = clip ? RectF::Intersect(*clip, c->ScreenRect()) : c->ScreenRect();
  return clip;
}

bool ClipRect::Admits(const Graphic& graphic, Vec2 screenPoint) {
  const auto clip = ScreenClipOf(graphic);
  return !clip || clip->Contains(screenPoint);
}

bool ClipRect::IsCulled(const Graphic& graphic) {
  const auto clip = ScreenClipOf(graphic);
  // Tested before the bounds: an unclipped graphic is not culled even when it has none.
  if (!clip) return false;
  auto rect = graphic.GetRectTransform();
  auto object = graphic.ObjectPtr();
  if (!rect || !object) return true;
  auto camera = Canvas::EventCameraOf(*object);
  const auto bounds = ScreenBounds(*rect, camera.get());
  if (!bounds) return true;
  const RectF visible = RectF::Intersect(*clip, *bounds);
  return visible.width <= 0 || visible.height <= 0;
}
