#pragma once
// ClipRect: clips the UI below it to its element's rectangle, as a scroll
// view's viewport does with its content. Every graphic on its object and on
// its descendants is drawn only inside the rectangle and takes a pointer
// only inside it: a list cell scrolled out of view shows nothing and takes no
// click, even where nothing else covers it.
//
//   auto viewport = SceneObject::Create("Viewport", scrollView);
//   viewport->AddComponent<RectTransform>()->SetSizeDelta({300, 400});
//   viewport->AddComponent<ClipRect>();          // content under it is clipped
//
// Nested clips intersect. The clip is the screen-pixel bounds of the
// element's world corners, seen through its canvas's EventCamera; a rotated
// element clips to those bounds. While the component is disabled, or its
// object inactive, nothing is clipped by it.
//
// ScreenClipOf is a graphic's clip (the renderers' walk, DrawOrder, carries
// the same rectangles down the tree instead of asking it per graphic); the
// raycaster asks Admits before it tests a graphic. It has no settings. Main
// thread only.

#include <optional>

#include "core/types.h"
#include "engine/component.h"

class Graphic;

class ClipRect : public Component {
 public:
  // This element's rectangle in screen pixels (y up).
  [[nodiscard]] RectF ScreenRect() const;

  // The intersection of the ClipRects that are active and enabled on
  // `graphic`'s object and its ancestors, in screen pixels; nullopt when no
  // clip applies. An empty rectangle (width or height 0) hides the graphic.
  [[nodiscard]] static std::optional<RectF> ScreenClipOf(const Graphic& graphic);
  // Whether a pointer at `screenPoint` may reach `graphic`: inside its clip
  // (left and lower edges in), or no clip applies.
  [[nodiscard]] static bool Admits(const Graphic& graphic, Vec2 screenPoint);
  // Whether `graphic`'s rectangle lies wholly outside its clip, so that
  // drawing it can be skipped.
  [[nodiscard]] static bool IsCulled(const Graphic& graphic);
};
