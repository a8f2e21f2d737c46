#pragma once
// HorizontalLayoutGroup: lines the children of its element up in one row, left to right,
// spacing apart, inside the padding (LayoutGroup holds the settings).
//
//   auto row = panel->AddComponent<HorizontalLayoutGroup>();
//   row->SetSpacing(8);
//   row->SetChildForceExpandWidth(false);   // children keep their preferred widths
//
// Along the row: each child gets its minimum, then its share of the
// space up to the preferred sizes, then of the surplus by flexible size;
// without any flexible size the surplus is shared out by the child
// alignment. Across it: each child fills the inner size (clamped between its
// minimum and, when it is not flexible, its preferred size), aligned by the
// child alignment. A size the group does not control stays the child's own.
//
// Main thread only.

#include "engine/ui/layout_group.h"

class HorizontalLayoutGroup : public LayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
  }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, false); }
};
