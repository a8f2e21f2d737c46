#pragma once
// VerticalLayoutGroup: lines the children of its element up in one column, top to bottom,
// spacing apart, inside the padding (LayoutGroup holds the settings).
//
//   auto column = panel->AddComponent<VerticalLayoutGroup>();
//   column->SetSpacing(8);
//   column->SetChildForceExpandHeight(false);   // children keep their preferred heights
//
// Along the column: each child gets its minimum, then its share of the
// space up to the preferred sizes, then of the surplus by flexible size;
// without any flexible size the surplus is shared out by the child
// alignment. Across it: each child fills the inner size (clamped between its
// minimum and, when it is not flexible, its preferred size), aligned by the
// child alignment. A size the group does not control stays the child's own.
//
// Main thread only.

#include "engine/ui/layout_group.h"

class VerticalLayoutGroup : public LayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
  }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, true); }
};
