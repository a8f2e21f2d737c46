#include "engine/present/draw_order.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/display.h"

ScreenMap::ScreenMap(const SceneObject& object, const Camera* camera) {
  auto screen = [&](Vec3 local) {
    const Vec3 world = object.LocalToWorld(local);
    Vec2 p = world.xy();  // without a camera, world space is screen pixels
    if (camera) camera->WorldToScreenPoint(world, p);
    return p;
  };
  Origin = screen({0, 0, 0});
  Ax = screen({1, 0, 0}) - Origin;
  Ay = screen({0, 1, 0}) - Origin;
}

void DrawOrder::PrepareFrame() {
  // Only queued graphics are rebuilt by a run, so the queue is the whole question.
  auto& updater = CanvasUpdater::Install();
  for (int pass = 0; pass < kMaxRebuildPasses && updater.HasQueued(); ++pass) updater.Run();
}

void DrawOrder::CheckDisplay(const char* who, int display) {
  if (display < 0 || display >= Display::kMaxDisplays)
    throw std::out_of_range(std::string(who) + ": display " + std::to_string(display) + " is not one of 0 .. " +
                            std::to_string(Display::kMaxDisplays - 1));
}

void DrawOrder::RootCanvases(const Scene& scene, int display, std::vector<Canvas*>& out) {
  out.clear();
  // A camera canvas shows where its camera draws; any other root canvas on its own display.
  auto displayOf = [](const Canvas& canvas) {
    auto camera = canvas.EventCamera();
    return camera ? camera->TargetDisplay() : canvas.TargetDisplay();
  };
  // The scene is walked in place (no list of components is made).
  auto collect = [&](auto& self, const SceneObject& object) -> void {
    if (!object.ActiveSelf()) return;
    std::size_t first = 0;
    if (Canvas* const firstCanvas = object.FirstComponent<Canvas>(first)) {
      const auto& components = object.Components();
      for (std::size_t i = first; i < components.size(); ++i)
        if (auto* canvas = i == first ? firstCanvas : dynamic_cast<Canvas*>(components[i].get());
            canvas && canvas->IsActiveAndEnabled() && canvas->IsRootCanvas() && displayOf(*canvas) == display)
          out.push_back(canvas);
    }
    for (const auto& child : object.Children()) self(self, *child);
  };
  for (const auto& root : scene.Roots()) collect(collect, *root);
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  // An insertion sort keeps scene order on ties without std::stable_sort's
  // buffer: a frame has a few canvases.
  for (std::size_t i = 1; i < out.size(); ++i)
    for (std::size_t j = i; j > 0 && key(*out[j]) < key(*out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

DrawOrder::CameraMap DrawOrder::CameraMapOf(const Canvas& canvas) {
  CameraMap map;
  const auto camera = canvas.EventCamera();
  map.Of = camera.get();  // kept alive by the canvas
  const auto object = camera ? camera->ObjectPtr() : nullptr;
  if (!object || camera->UnitsPerPixel() == 0) return map;  // WorldToScreenPoint refuses: world space is the screen
  map.Through = true;
  map.Centre = camera->PixelRect().Center();
  map.Position = object->WorldPosition();
  map.Unit = camera->UnitsPerPixel();
  return map;
}

DrawOrder::Step DrawOrder::StepOf(const SceneObject& object, const Step* parent) {
  Step step;
  step.Object = &object;
  step.Parent = parent;
  step.Ask = parent && parent->Ask;
  std::size_t first = 0;
  const ClipRect* const firstClip = object.FirstComponent<ClipRect>(first);
  if (!firstClip) return step;  // most objects
  const auto& components = object.Components();
  for (std::size_t i = first; i < components.size(); ++i)
    if (const auto* c = i == first ? firstClip : dynamic_cast<const ClipRect*>(components[i].get()); c && c->IsActiveAndEnabled()) {
      if (step.ClipCount == kClipsPerStep) {
        step.Ask = true;
        break;
      }
      step.Clips[step.ClipCount++] = c->ScreenRect();
    }
  return step;
}

Placement DrawOrder::PlacementOf(const Step& step, const CameraMap& camera, const Graphic& graphic) {
  if (step.Ask) return {ScreenMap(*step.Object, camera.Of), ClipRect::ScreenClipOf(graphic)};
  // LocalToWorld and Camera::WorldToScreenPoint, step for step, on the three points at once.
  Vec3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  for (const Step* s = &step; s; s = s->Parent) {
    const SceneObject& object = *s->Object;
    o = object.LocalToParent(o);
    x = object.LocalToParent(x);
    y = object.LocalToParent(y);
  }
  auto screen = [&](Vec3 p) {
    if (!camera.Through) return p.xy();
    const Vec3 offset = p - camera.Position;
    return camera.Centre + Vec2{offset.x, offset.y} * (1 / camera.Unit);
  };
  Placement placement;
  const Vec2 origin = screen(o);
  placement.ToScreen = {origin, screen(x) - origin, screen(y) - origin};
  // ClipRect::ScreenClipOf's order: from the graphic's object up.
  for (const Step* s = &step; s; s = s->Parent)
    for (int i = 0; i < s->ClipCount; ++i) placement.Clip = placement.Clip ? RectF::Intersect(*placement.Clip, s->Clips[i]) : s->Clips[i];
  return placement;
}

std::optional<PixelRect> DrawOrder::PixelClip(std::optional<RectF> clip, const Camera* camera, int screenHeight) {
  if (camera) clip = clip ? RectF::Intersect(*clip, camera->PixelRect()) : camera->PixelRect();  // its viewport
  if (!clip) return std::nullopt;
  const float h = static_cast<float>(screenHeight);
  return PixelRect{static_cast<int>(std::ceil(clip->xMin() - 0.5f)), static_cast<int>(std::floor(h - clip->yMax() - 0.5f)) + 1,
                   static_cast<int>(std::ceil(clip->xMax() - 0.5f)), static_cast<int>(std::floor(h - clip->yMin() - 0.5f)) + 1};
}
