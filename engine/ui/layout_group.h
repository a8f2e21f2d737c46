#pragma once
// LayoutGroup: the base of the components that place the children of their
// element: padding, spacing, child alignment, which sizes the group controls,
// the list of children taking part and the totals it reports upwards.
//
//   auto column = list->AddComponent<VerticalLayoutGroup>();
//   column->SetPadding({10, 10, 20, 20});      // left, right, top, bottom
//   column->SetSpacing(4);
//   column->SetChildAlignment(TextAnchor::UpperCenter);
//
// The layout rebuild (LayoutRebuilder) calls the four steps, in this order:
// CalculateLayoutInputHorizontal (the base collects RectChildren(); a
// subclass calls it first), CalculateLayoutInputVertical, SetLayoutHorizontal,
// SetLayoutVertical. An input step reports the axis totals with
// SetLayoutInputForAxis; those totals are the group's own layout sizes
// (MinWidth(), ...), so groups nest.
//
// Taking part in layout: a child object that is active, has a RectTransform
// and no active LayoutElement ignoring layout, in child order.
//
// The group is marked dirty when a setter changes a setting, when a child
// is added, removed or reparented or changes its active flag, when a child's
// rectangle changes size outside the rebuild, when its own rectangle changes
// size, and when it is enabled or disabled; the frame loop's rebuild step
// then lays it out. Placing a child anchors it at the group's upper-left
// corner.
//
// Defaults: padding 0, spacing 0, alignment upper-left, child control and
// force expand on, child scale off (kDefault* below).
//
// Main thread only.

#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/scene_object.h"
#include "engine/ui/layout_controller.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_generator.h"  // Required for: TextAnchor

// Inner margins in whole units.
struct RectOffset {
  int Left = 0, Right = 0, Top = 0, Bottom = 0;
  [[nodiscard]] int Horizontal() const noexcept { return Left + Right; }
  [[nodiscard]] int Vertical() const noexcept { return Top + Bottom; }
  friend constexpr bool operator==(const RectOffset&, const RectOffset&) = default;
};

class LayoutGroup : public Component,
                    public LayoutController,
                    public LayoutElement,
                    public RectChangeReceiver,
                    public ChildrenChangeReceiver {
 public:
  static constexpr float kDefaultSpacing = 0;
  static constexpr TextAnchor kDefaultChildAlignment = TextAnchor::UpperLeft;
  static constexpr bool kDefaultChildControlSize = true;
  static constexpr bool kDefaultChildForceExpand = true;
  static constexpr bool kDefaultChildScale = false;

  [[nodiscard]] RectOffset Padding() const noexcept { return m_Padding; }
  void SetPadding(RectOffset value) { SetProperty(m_Padding, value); }
  [[nodiscard]] float Spacing() const noexcept { return m_Spacing; }
  void SetSpacing(float value) { SetProperty(m_Spacing, value); }
  [[nodiscard]] TextAnchor ChildAlignment() const noexcept { return m_ChildAlignment; }
  void SetChildAlignment(TextAnchor value) { SetProperty(m_ChildAlignment, value); }
  [[nodiscard]] bool ChildControlWidth() const noexcept { return m_ChildControlWidth; }
  void SetChildControlWidth(bool value) { SetProperty(m_ChildControlWidth, value); }
  [[nodiscard]] bool ChildControlHeight() const noexcept { return m_ChildControlHeight; }
  void SetChildControlHeight(bool value) { SetProperty(m_ChildControlHeight, value); }
  [[nodiscard]] bool ChildForceExpandWidth() const noexcept { return m_ChildForceExpandWidth; }
  void SetChildForceExpandWidth(bool value) { SetProperty(m_ChildForceExpandWidth, value); }
  [[nodiscard]] bool ChildForceExpandHeight() const noexcept { return m_ChildForceExpandHeight; }
  void SetChildForceExpandHeight(bool value) { SetProperty(m_ChildForceExpandHeight, value); }
  // Whether a child's local scale enters its size on that axis.
  [[nodiscard]] bool ChildScaleWidth() const noexcept { return m_ChildScaleWidth; }
  void SetChildScaleWidth(bool value) { SetProperty(m_ChildScaleWidth, value); }
  [[nodiscard]] bool ChildScaleHeight() const noexcept { return m_ChildScaleHeight; }
  void SetChildScaleHeight(bool value) { SetProperty(m_ChildScaleHeight, value); }

  // The children taking part in layout, as of the last horizontal input step.
  [[nodiscard]] const std::vector<std::shared_ptr<RectTransform>>& RectChildren() const noexcept { return m_RectChildren; }

  // The axis totals as last reported (axis 0 horizontal, 1 vertical).
  [[nodiscard]] float GetTotalMinSize(int axis) const { return m_TotalMin[Axis(axis)]; }
  [[nodiscard]] float GetTotalPreferredSize(int axis) const { return m_TotalPreferred[Axis(axis)]; }
  [[nodiscard]] float GetTotalFlexibleSize(int axis) const { return m_TotalFlexible[Axis(axis)]; }

  // The four layout steps.
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override = 0;
  void SetLayoutHorizontal() override = 0;
  void SetLayoutVertical() override = 0;

  // LayoutElement: the group reports its totals.
  [[nodiscard]] float MinWidth() const override { return GetTotalMinSize(0); }
  [[nodiscard]] float PreferredWidth() const override { return GetTotalPreferredSize(0); }
  [[nodiscard]] float FlexibleWidth() const override { return GetTotalFlexibleSize(0); }
  [[nodiscard]] float MinHeight() const override { return GetTotalMinSize(1); }
  [[nodiscard]] float PreferredHeight() const override { return GetTotalPreferredSize(1); }
  [[nodiscard]] float FlexibleHeight() const override { return GetTotalFlexibleSize(1); }

  void OnRectChanged() override;
  void OnChildrenChanged() noexcept override { SetLayoutDirty(); }

 protected:
  [[nodiscard]] std::shared_ptr<RectTransform> GetRectTransform() const { return GetComponent<RectTransform>(); }
  // The group's rectangle size on an axis.
  [[nodiscard]] float SizeOnAxis(int axis) const;
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  // 0, 0.5 or 1: the child alignment's column (axis 0) or row (axis 1).
  [[nodiscard]] float GetAlignmentOnAxis(int axis) const;
  // Where content needing `requiredSpaceWithoutPadding` starts on the axis,
  // from the left (axis 0) or top (axis 1) edge, after the padding and the
  // alignment share of the surplus.
  [[nodiscard]] float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  // Places `child` at `pos` from the group's left or top edge, keeping its
  // size; the second form gives it `size` too. `scaleFactor` is the child's
  // scale on the axis when scale counts, 1 otherwise.
  void SetChildAlongAxis(RectTransform& child, int axis, float pos, float scaleFactor = 1);
  void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size, float scaleFactor);

  // The standard row or column: a horizontal group (isVertical false) lines
  // its children up along axis 0, a vertical one along axis 1.
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);
  struct ChildSizes {
    float Min = 0, Preferred = 0, Flexible = 0;
  };
  [[nodiscard]] ChildSizes GetChildSizes(const RectTransform& child, int axis, bool controlSize, bool forceExpand) const;
  // Extra offset on `axis` for a child whose size the group does not control,
  // added to its aligned position in the cell; 0 here. A bending layout
  // overrides it.
  [[nodiscard]] virtual float CellBend(const RectTransform& /*child*/, int /*axis*/) { return 0; }

  template <class T>
  void SetProperty(T& field, T value) {
    if (field == value) return;
    field = value;
    SetLayoutDirty();
  }

  void OnCreated() override;
  void OnEnable() override;
  void OnDisable() override;
  // Settings: "padding" [left, right, top, bottom], "spacing",
  // "childAlignment" ("UpperLeft" ... "LowerRight"), "childControlWidth",
  // "childControlHeight", "childForceExpandWidth", "childForceExpandHeight",
  // "childScaleWidth", "childScaleHeight".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

  RectOffset m_Padding;
  float m_Spacing = kDefaultSpacing;
  TextAnchor m_ChildAlignment = kDefaultChildAlignment;
  bool m_ChildControlWidth = kDefaultChildControlSize;
  bool m_ChildControlHeight = kDefaultChildControlSize;
  bool m_ChildForceExpandWidth = kDefaultChildForceExpand;
  bool m_ChildForceExpandHeight = kDefaultChildForceExpand;
  bool m_ChildScaleWidth = kDefaultChildScale;
  bool m_ChildScaleHeight = kDefaultChildScale;

 private:
  struct AxisSettings {
    float Padding;
    bool ControlSize, UseScale, ForceExpand;
  };
  [[nodiscard]] static int Axis(int axis);
  [[nodiscard]] AxisSettings SettingsOn(int axis) const;
  // Gives the child `cellSize` when the group controls it, or aligns it in
  // a cell that long.
  void PlaceInCell(RectTransform& child, int axis, float pos, float cellSize, float scaleFactor, bool controlSize);
  // Tells the enclosing layout that this group's sizes may have changed.
  void MarkForRebuild();

  std::vector<std::shared_ptr<RectTransform>> m_RectChildren;
  float m_TotalMin[2] = {0, 0};
  float m_TotalPreferred[2] = {0, 0};
  float m_TotalFlexible[2] = {0, 0};
};
