#pragma once
// DrawOrder: what a renderer does before it draws and the order it draws in,
// shared by every renderer so that they cannot disagree on it (the rules are
// software_renderer.h's):
//
//   DrawOrder::PrepareFrame();                                      // dirty meshes rebuilt
//   for (const auto& canvas : DrawOrder::RootCanvases(scene, 0))    // display 0's
//     DrawOrder::Visit(canvas->Object(), onGraphic);                // parents before children
//
// ScreenMap takes an object's local space to screen pixels (y up), through
// its canvas's camera when it has one; PixelClip turns a graphic's clip and
// its camera's viewport into whole pixels (rows from the top, as the
// rasteriser counts them).
//
// Cost: PrepareFrame runs the UI's rebuild step only while graphics are
// queued for it (a clean frame costs nothing); RootCanvases walks the scene
// once; Visit walks a canvas's tree once, asking each component only its own
// enabled flag (the objects above were all active). Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "core/types.h"
#include "engine/render/rasterizer.h"
#include "engine/scene_object.h"
#include "engine/ui/graphic.h"  // Required for: Visit's cast

class Camera;
class Canvas;
class Scene;

// An object's local-space to screen-pixel map: the UI never tilts out of the
// screen's plane and cameras are orthographic, so three points fix it.
struct ScreenMap {
  Vec2 Origin, Ax, Ay;
  ScreenMap(const SceneObject& object, const Camera* camera);
  [[nodiscard]] Vec2 Apply(Vec3 p) const noexcept { return Origin + Ax * p.x + Ay * p.y; }
};

class DrawOrder {
 public:
  // Rebuild passes before drawing, at most (a font atlas that grew makes its
  // texts lay out again in the same frame).
  static constexpr int kMaxRebuildPasses = 3;

  // Brings dirty meshes up to date.
  static void PrepareFrame();
  // The active root canvases that show on `display` (a camera canvas on its
  // camera's TargetDisplay, any other on its own): camera ones by depth, then
  // overlays; then sorting order, then scene order.
  [[nodiscard]] static std::vector<std::shared_ptr<Canvas>> RootCanvases(const Scene& scene, int display);
  // Throws std::out_of_range, naming `who`, for a display outside 0 .. Display::kMaxDisplays - 1.
  static void CheckDisplay(const char* who, int display);

  // Calls onGraphic(Graphic&) for every active and enabled one under
  // `object` (a root canvas's object, itself active in the hierarchy), in
  // drawing order.
  template <class OnGraphic>
  static void Visit(const SceneObject& object, OnGraphic&& onGraphic);

  // `clip` (screen pixels, y up) within `camera`'s viewport, as whole pixels
  // whose centre falls inside (left and lower edges in), rows from the top of
  // a screen `screenHeight` high; nullopt when nothing clips. An empty
  // rectangle means nothing of the graphic shows.
  [[nodiscard]] static std::optional<PixelRect> PixelClip(std::optional<RectF> clip, const Camera* camera, int screenHeight);

};

// Defined here because both renderers inline it into their frame loops.
template <class OnGraphic>
void DrawOrder::Visit(const SceneObject& object, OnGraphic&& onGraphic) {
  if (!object.ActiveSelf()) return;
  for (const auto& component : object.Components()) {
    // Every object on the way down was active: only the component's own flag is left to ask.
    if (!component->Enabled() || !component->IsAlive()) continue;
    if (auto* graphic = dynamic_cast<Graphic*>(component.get())) onGraphic(*graphic);
  }
  for (const auto& child : object.Children()) Visit(*child, onGraphic);
}
