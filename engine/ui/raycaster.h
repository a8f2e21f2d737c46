#pragma once
// Raycaster: which graphics lie under a screen point.
//
//   for (const RaycastHit& hit : Raycaster::RaycastAll({640, 360})) ...   // topmost first
//
// Every Graphic under an active and enabled root canvas takes part (those
// below a disabled canvas do not). A graphic is hit when Graphic::Raycast
// accepts the point seen through its canvas's EventCamera: active and
// enabled, a raycast target, the point inside its rectangle (left and lower
// edges in) and inside every ClipRect above it, and its hit filter agreeing.
// Hits are ordered topmost first: root canvases with a higher SortingOrder
// (then later in scene order) first, and within a canvas the element later in
// scene order first. A hit filter that throws is logged as an error and
// counts as a miss.
//
// Main thread only.

#include <memory>
#include <vector>

#include "core/types.h"

class Camera;
class Canvas;
class Graphic;
class SceneObject;

struct RaycastHit {
  std::shared_ptr<Graphic> HitGraphic;
  std::shared_ptr<SceneObject> Object;
  std::shared_ptr<Canvas> RootCanvas;
  std::shared_ptr<Camera> EventCamera;  // the root canvas's (nullptr: overlay)
};

class Raycaster {
 public:
  // Over the current engine's scene.
  [[nodiscard]] static std::vector<RaycastHit> RaycastAll(Vec2 screenPoint);
  // Every graphic that takes part, in drawing order (bottom first).
  [[nodiscard]] static std::vector<std::pair<std::shared_ptr<Graphic>, std::shared_ptr<Canvas>>> GraphicsInDrawOrder();
};
