/*
 * Flattens the scene's canvases into one bottom-to-top list of graphics, then tests a screen point
 * against that list from the end backwards. Drawing order and hit order therefore come from the
 * same walk.
 */
#include "engine/ui/raycaster.h"

#include <algorithm>

#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/ui/graphic.h"
#include "engine/scene.h"

namespace {

using DrawList = std::vector<std::pair<std::shared_ptr<Graphic>, std::shared_ptr<Canvas>>>;

// A graphic is added before those of its children, so children lie on top. Graphics below a nested
// canvas are still paired with the root. The root skips the enabled test because the caller has
// already made it.
void CollectGraphics(const SceneObject& object, const std::shared_ptr<Canvas>& root, DrawList& out, bool isRoot) {
  if (!object.ActiveInHierarchy()) return;
  if (!isRoot)
    for (const auto& canvas : object.GetComponents<Canvas>())
      if (!canvas->Enabled()) return;  // a disabled canvas hides its subtree
  for (const auto& graphic : object.GetComponents<Graphic>()) out.emplace_back(graphic, root);
  for (const auto& child : object.Children()) CollectGraphics(*child, root, out, false);
}

}  // namespace

DrawList Raycaster::GraphicsInDrawOrder() {
  std::vector<std::shared_ptr<Canvas>> roots;
  for (const auto& object : Engine::Current().GetScene().Roots())
    for (const auto& canvas : object->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas()) roots.push_back(canvas);
  // The sort must be stable: canvases with equal SortingOrder keep their scene order, which
  // decides which one is on top.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const auto& a, const auto& b) { return a->SortingOrder() < b->SortingOrder(); });
  DrawList list;
  for (const auto& canvas : roots) CollectGraphics(canvas->Object(), canvas, list, true);
  return list;
}

std::vector<RaycastHit> Raycaster::RaycastAll(Vec2 screenPoint) {
  const DrawList list = GraphicsInDrawOrder();
  std::vector<RaycastHit> hits;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& [graphic, canvas] = *it;
    bool hit = false;
    std::shared_ptr<Camera> camera;
    // `hit` is assigned last, so an exception from any of these calls leaves it false and the loop
    // goes on to the next graphic.
    FrameLoop::Contain([&] {
      camera = canvas->EventCamera();
      hit = ClipRect::Admits(*graphic, screenPoint) && graphic->Raycast(screenPoint, camera.get());
    });
    if (hit) hits.push_back({graphic, graphic->ObjectPtr(), canvas, std::move(camera)});
  }
  return hits;
}
