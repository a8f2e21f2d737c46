#pragma once
// ArcLayoutGroup: a row or a column like the horizontal and vertical layout
// groups, whose column bends into an arc: each child whose width the group
// does not control is pushed to the right by atan(y / Zero - 1)^2 * ArcValue,
// y its world height and Zero the group's world height when first laid out.
// As the column scrolls, children near that height stay in line and the
// others curve away: the module's wheel-like level and server lists.
//
//   auto wheel = content->AddComponent<ArcLayoutGroup>();   // or from the scene
//   wheel->SetVertical(true); wheel->SetArcValue(100); wheel->SetChildControlWidth(false);
//   scroll->OnValueChanged().AddListener([&](Vec2 p) { wheel->OnDrag(p); });   // bend follows the scroll
//
// The layout itself is the base's standard row or column (padding, spacing,
// alignment, child control, force expand, child scale). The bend:
//   - column (m_Vertical): on the cross axis x, for children whose width is
//     not controlled; 0 at world y = Zero, symmetric above and below it,
//     approaching (pi / 2)^2 * ArcValue far away. The horizontal placement
//     runs before the vertical one, so x follows the y of the previous
//     placement; OnDrag during scrolling keeps the two close.
//   - row: on the layout axis x, for children whose width is not
//     controlled, by the same formula with y the child's world height and
//     Zero the group's world x (kept as such; a row has no settled shape).
//   - Zero is taken on first use and kept, even when the group moves; while
//     it reads exactly 0 it is re-read on every use, and no child is bent
//     (the ratio y / 0 has no meaning), so an ArcValue on a group at world
//     0 lays out straight until the group has moved off 0.
//   - ArcValue 0: no bend.
//
// Cost: the base layout group's pass, O(children), plus one bend per child;
// it runs only when the layout is marked for rebuild, not every frame.
// Settings: the base layout group's, plus "m_Vertical" (bool) and
// "m_ArcValue". Main thread only.

#include "core/types.h"
#include "engine/ui/layout_group.h"

class ArcLayoutGroup : public LayoutGroup {
 public:
  static constexpr bool kDefaultVertical = false;
  static constexpr float kDefaultArcValue = 0;

  [[nodiscard]] bool Vertical() const noexcept { return m_Vertical; }
  void SetVertical(bool value) { SetProperty(m_Vertical, value); }
  [[nodiscard]] float ArcValue() const noexcept { return m_ArcValue; }
  void SetArcValue(float value) { SetProperty(m_ArcValue, value); }

  // Runs the four layout steps now; kPos is not used (it fits a scroll
  // view's value-changed event).
  void OnDrag(Vec2 kPos);

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, m_Vertical); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, m_Vertical); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, m_Vertical); }

 protected:
  // The reference position: taken (world y of a column, world x of a row)
  // while it is 0.
  [[nodiscard]] float Zero();
  [[nodiscard]] float CellBend(const RectTransform& child, int axis) override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  float m_Zero = 0;
  bool m_Vertical = kDefaultVertical;
  float m_ArcValue = kDefaultArcValue;
};
