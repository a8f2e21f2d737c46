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

std::vector<std::shared_ptr<Canvas>> DrawOrder::RootCanvases(const Scene& scene, int display) {
  // A camera canvas shows where its camera draws; any other root canvas on its own display.
  auto displayOf = [](const Canvas& canvas) {
    auto camera = canvas.EventCamera();
    return camera ? camera->TargetDisplay() : canvas.TargetDisplay();
  };
  std::vector<std::shared_ptr<Canvas>> canvases;
  for (const auto& root : scene.Roots())
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas() && displayOf(*canvas) == display) canvases.push_back(canvas);
  auto key = [](const Canvas& c) {
    auto camera = c.EventCamera();
    return std::tuple(camera ? 0 : 1, camera ? camera->Depth() : 0.0f, c.SortingOrder());
  };
  std::stable_sort(canvases.begin(), canvases.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
  return canvases;
}

std::optional<PixelRect> DrawOrder::PixelClip(std::optional<RectF> clip, const Camera* camera, int screenHeight) {
  if (camera) clip = clip ? RectF::Intersect(*clip, camera->PixelRect()) : camera->PixelRect();  // its viewport
  if (!clip) return std::nullopt;
  const float h = static_cast<float>(screenHeight);
  return PixelRect{static_cast<int>(std::ceil(clip->xMin() - 0.5f)), static_cast<int>(std::floor(h - clip->yMax() - 0.5f)) + 1,
                   static_cast<int>(std::ceil(clip->xMax() - 0.5f)), static_cast<int>(std::floor(h - clip->yMin() - 0.5f)) + 1};
}
