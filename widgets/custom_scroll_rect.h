#pragma once
// CustomScrollRect: a horizontal carousel. On release it picks the child of
// the content nearest to the current position, eases the view there and
// tells onSelect; every frame it scales each child down with its distance
// from the current position, so the child in focus is the largest.
//
//   auto carousel = view->AddComponent<CustomScrollRect>();   // or from the scene
//   carousel->SetContent(strip);
//   carousel->onSelect = [](int index) { ShowDetails(index); };
//
// Positions are the base's horizontal normalised position (pos: 0 with the
// content's left edge at the view's left edge, 1 with the right edges
// together). Child k's position takes all n children as equally wide: the
// left edge of child k is (cw / n) x k, as a share of the scrollable range
// cw - vw, where cw and vw are the content's and this element's SizeDelta.x.
// A content no wider than the view puts every child at 0; a single child at
// 0.5. Clamped, a child whose left edge cannot reach the view's left edge
// takes the position of the last child that can.
//
// Each frame, after the base's late step: child k's scale is
//   1 - min(|pos - position of k| x _scaleFloatSpeed, _scaleFloatDelta)
// and, unless a drag is under way, pos moves min(dt x kEaseRate, 1) of the
// remaining way to the target (a twelfth a frame at 60 frames a second),
// never overshooting.
// The vertical axis is left to the base.
//
// Scene files name the component "CustomScrollRect". Settings: the base's,
// plus "_scaleFloatDelta" and "_scaleFloatSpeed".
// Main thread only.
//
// Cost: O(children) per frame (one scale per child of the content), plus the
// base's late step.

#include <cstdint>
#include <functional>

#include "engine/ui/scroll_rect.h"

class CustomScrollRect : public ScrollRect {
 public:
  // The largest shrink of a child's scale.
  static constexpr float kDefaultScaleFloatDelta = 0.5f;
  // Shrink per unit of normalised distance.
  static constexpr float kDefaultScaleFloatSpeed = 10;
  // Per second: a frame closes dt x kEaseRate of the remaining way (all of it at most).
  static constexpr float kEaseRate = 5;

  // Told the index SetFocusItem was given (before any clamping); may be empty.
  std::function<void(std::int32_t)> onSelect;
  float _scaleFloatDelta = kDefaultScaleFloatDelta;
  float _scaleFloatSpeed = kDefaultScaleFloatSpeed;

  // Eases the view to child `index` (clamped to the children) and tells onSelect.
  void SetFocusItem(std::int32_t index);

  void OnBeginDrag(const PointerEvent& event) override;
  void OnEndDrag(const PointerEvent& event) override;

 protected:
  void OnStart() override;
  void OnLateUpdate() override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  [[nodiscard]] int ChildCount() const;
  // The position that brings child `index` to the view's left edge.
  [[nodiscard]] float PreviewPos(std::int32_t index, bool bClamp) const;

  bool _isDraging = false;
  float _targetPosition = 0;
};
