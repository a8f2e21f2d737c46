#pragma once
// DrawOrder: what a renderer does before it draws and the order it draws in,
// shared by every renderer so that they cannot disagree on it (the rules are
// software_renderer.h's):
//
//   DrawOrder::PrepareFrame();                                   // dirty meshes rebuilt
//   DrawOrder::RootCanvases(scene, 0, canvases);                  // display 0's, in drawing order
//   for (Canvas* canvas : canvases)
//     DrawOrder::Visit(*canvas, onGraphic);                       // onGraphic(Graphic&, const Placement&)
//
// Visit walks a canvas's tree parents before children and hands each
// graphic its Placement: the map from its local space to screen pixels (y
// up, through the canvas's camera when it has one) and the clip of the
// ClipRects on its object and above. Both are ScreenMap's and
// ClipRect::ScreenClipOf's very floats, but the walk holds the chain of
// objects it came down by, so a placement is found without a weak pointer
// locked or a component cast on the way up, and each ClipRect's rectangle
// is measured once a frame instead of once per graphic under it. PixelClip
// turns a clip and a camera's viewport into whole pixels (rows from the
// top, as the rasteriser counts them).
//
// Cost: PrepareFrame runs the UI's rebuild step only while graphics are
// queued for it (a clean frame costs nothing); RootCanvases walks the scene
// once into the caller's list (no allocation once it has grown); Visit walks
// a canvas's tree once: per object one look at each component, per object
// with graphics three points taken up its chain, per ClipRect one measure of
// its rectangle; it allocates nothing. Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "core/types.h"
#include "engine/render/rasterizer.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"   // Required for: Visit's canvas object
#include "engine/ui/graphic.h"  // Required for: Visit's cast

class Camera;
class Canvas;
class Scene;

// An object's local-space to screen-pixel map: the UI never tilts out of the
// screen's plane and cameras are orthographic, so three points fix it.
struct ScreenMap {
  Vec2 Origin, Ax{1, 0}, Ay{0, 1};
  ScreenMap() = default;
  ScreenMap(Vec2 origin, Vec2 ax, Vec2 ay) : Origin(origin), Ax(ax), Ay(ay) {}
  // Asked of the object's own transform chain and the camera, point by
  // point: the reference Visit's composed maps agree with (to float rounding).
  ScreenMap(const SceneObject& object, const Camera* camera);
  [[nodiscard]] Vec2 Apply(Vec3 p) const noexcept { return Origin + Ax * p.x + Ay * p.y; }
};

// Where a visited object is drawn (see Visit).
struct Placement {
  ScreenMap ToScreen;         // local space to screen pixels, y up
  std::optional<RectF> Clip;  // screen pixels; nullopt: no ClipRect applies
};

class DrawOrder {
 public:
  // Rebuild passes before drawing, at most (a font atlas that grew makes its
  // texts lay out again in the same frame).
  static constexpr int kMaxRebuildPasses = 3;

  // Brings dirty meshes up to date.
  static void PrepareFrame();
  // The active root canvases that show on `display` (a camera canvas on its
  // camera's TargetDisplay, any other on its own) into `out` (cleared
  // first): camera ones by depth, then overlays; then sorting order, then
  // scene order.
  static void RootCanvases(const Scene& scene, int display, std::vector<Canvas*>& out);
  // Throws std::out_of_range, naming `who`, for a display outside 0 .. Display::kMaxDisplays - 1.
  static void CheckDisplay(const char* who, int display);

  // Calls onGraphic(Graphic&, const Placement&) for every active and enabled
  // graphic under `canvas`'s object (an active and enabled root canvas), in
  // drawing order.
  template <class OnGraphic>
  static void Visit(const Canvas& canvas, OnGraphic&& onGraphic);

  // `clip` (screen pixels, y up) within `camera`'s viewport, as whole pixels
  // whose centre falls inside (left and lower edges in), rows from the top of
  // a screen `screenHeight` high; nullopt when nothing clips. An empty
  // rectangle means nothing of the graphic shows.
  [[nodiscard]] static std::optional<PixelRect> PixelClip(std::optional<RectF> clip, const Camera* camera, int screenHeight);

 private:
  // ClipRects per object whose rectangles a step holds; under an object with
  // more (a scene nobody builds) graphics are placed by asking ScreenMap and
  // ClipRect::ScreenClipOf themselves.
  static constexpr int kClipsPerStep = 2;
  // Objects above a root canvas that a walk holds; below a deeper canvas the
  // graphics are placed by asking, as above.
  static constexpr int kStepsAbove = 64;
  // One object on the way down from the scene's root.
  struct Step {
    const SceneObject* Object = nullptr;
    const Step* Parent = nullptr;
    int ClipCount = 0;
    bool Ask = false;  // the chain cannot answer (see above), here or above
    RectF Clips[kClipsPerStep];
  };
  // World space to screen pixels: a camera's, as Camera::WorldToScreenPoint
  // computes it, or none.
  struct CameraMap {
    const Camera* Of = nullptr;  // the canvas's
    bool Through = false;        // whether it maps (WorldToScreenPoint succeeds)
    Vec2 Centre;
    Vec3 Position;
    float Unit = 0;
  };
  static CameraMap CameraMapOf(const Canvas& canvas);
  // `object`'s step below `parent`, its own ClipRects measured.
  static Step StepOf(const SceneObject& object, const Step* parent);
  static Placement PlacementOf(const Step& step, const CameraMap& camera, const Graphic& graphic);
  // Calls then(const Step&) with the canvas object's step, its chain up to the scene's root held.
  template <class Then>
  static void WithChain(const SceneObject& object, Then&& then);

  template <class OnGraphic>
  static void VisitFrom(const SceneObject& object, const Step* parent, const CameraMap& camera, OnGraphic& onGraphic);
};

// Defined here because both renderers inline it into their frame loops.
template <class OnGraphic>
void DrawOrder::Visit(const Canvas& canvas, OnGraphic&& onGraphic) {
  const SceneObject& object = canvas.Object();
  if (!object.ActiveSelf()) return;
  const CameraMap camera = CameraMapOf(canvas);
  const auto parent = object.Parent();
  if (!parent) {
    VisitFrom(object, nullptr, camera, onGraphic);
    return;
  }
  WithChain(*parent, [&](const Step& above) { VisitFrom(object, &above, camera, onGraphic); });
}

template <class Then>
void DrawOrder::WithChain(const SceneObject& object, Then&& then) {
  // The objects above, root first, in an array on the stack.
  const SceneObject* path[kStepsAbove];
  int depth = 0;
  for (const SceneObject* o = &object; o && depth < kStepsAbove; o = o->Parent().get()) path[depth++] = o;
  Step steps[kStepsAbove];
  const Step* parent = nullptr;
  for (int i = depth - 1; i >= 0; --i) {
    steps[i] = StepOf(*path[i], parent);
    parent = &steps[i];
  }
  // Deeper than the array: the chain's top is cut, and every graphic asks its own way up.
  if (depth == kStepsAbove && path[depth - 1]->Parent())
    for (Step& step : steps) step.Ask = true;
  then(steps[0]);
}

template <class OnGraphic>
void DrawOrder::VisitFrom(const SceneObject& object, const Step* parent, const CameraMap& camera, OnGraphic& onGraphic) {
  const Step step = StepOf(object, parent);
  std::optional<Placement> placement;  // found at the object's first graphic
  std::size_t first = 0;
  if (Graphic* const firstGraphic = object.FirstComponent<Graphic>(first)) {
    const auto& components = object.Components();
    for (std::size_t i = first; i < components.size(); ++i) {
      Component* const component = components[i].get();
      // Every object on the way down was active: only the component's own flag is left to ask.
      if (!component->Enabled() || !component->IsAlive()) continue;
      if (auto* graphic = i == first ? firstGraphic : dynamic_cast<Graphic*>(component)) {
        if (!placement) placement = PlacementOf(step, camera, *graphic);
        onGraphic(*graphic, *placement);
      }
    }
  }
  for (const auto& child : object.Children())
    if (child->ActiveSelf()) VisitFrom(*child, &step, camera, onGraphic);
}
