// The frame's layout step lays out what a change reaches and nothing more,
// with the rectangles a rebuild of the whole tree gives: a column (with a
// size fitter) of three rows of two cells, one change, a frame; which groups
// placed their children, and whether a full rebuild afterwards moves anything.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_rebuilder.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/vertical_layout_group.h"

namespace {

class FixedCell : public Component, public LayoutElement {
 public:
  float PrefW = 30, PrefH = 20;
  float PreferredWidth() const override { return PrefW; }
  float PreferredHeight() const override { return PrefH; }
};

template <class Group>
class Counting : public Group {
 public:
  int Placements = 0;
  void SetLayoutHorizontal() override {
    ++Placements;
    Group::SetLayoutHorizontal();
  }
  void SetLayoutVertical() override {
    ++Placements;
    Group::SetLayoutVertical();
  }
};
using CountingRow = Counting<HorizontalLayoutGroup>;
using CountingColumn = Counting<VerticalLayoutGroup>;

class Tree {
 public:
  Tree() {
    root = SceneObject::Create("Column");
    auto rect = root->AddComponent<RectTransform>();
    rect->SetSizeDelta({200, 10});
    rect->SetPivot({0.5f, 1});  // grows downwards: the rows above a change stay where they are
    column = root->AddComponent<CountingColumn>();
    column->SetChildForceExpandHeight(false);
    column->SetSpacing(4);
    root->AddComponent<ContentSizeFitter>()->SetVerticalFit(FitMode::PreferredSize);
    for (int r = 0; r < 3; ++r) {
      auto row = SceneObject::Create("Row", root);
      row->AddComponent<RectTransform>();
      rows.push_back(row->AddComponent<CountingRow>());
      rows.back()->SetChildForceExpandWidth(false);
      for (int c = 0; c < 2; ++c) {
        auto cell = SceneObject::Create("Cell", row);
        cell->AddComponent<RectTransform>();
        cell->AddComponent<FixedCell>();
      }
    }
    engine.Tick(0.02);
    ResetCounts();
  }
  void ResetCounts() {
    column->Placements = 0;
    for (auto& row : rows) row->Placements = 0;
  }
  std::shared_ptr<FixedCell> CellAt(int row, int cell) const {
    return rows[row]->Object().Children()[cell]->GetComponent<FixedCell>();
  }
  // Every rectangle and position under the column, the column's own included.
  std::vector<float> Boxes() const {
    std::vector<float> out;
    std::function<void(const SceneObject&)> walk = [&](const SceneObject& object) {
      if (auto rect = object.GetComponent<RectTransform>()) {
        const RectF r = rect->Rect();
        const Vec3 at = object.LocalPosition();
        out.insert(out.end(), {r.x, r.y, r.width, r.height, at.x, at.y});
      }
      for (const auto& child : object.Children()) walk(*child);
    };
    walk(*root);
    return out;
  }

  Engine engine;
  std::shared_ptr<SceneObject> root;
  std::shared_ptr<CountingColumn> column;
  std::vector<std::shared_ptr<CountingRow>> rows;
};

struct ChangeCase {
  std::string Name;
  std::function<void(Tree&)> Change;
  // Whether the column (once on each axis, however many changes reach it)
  // and each row placed their children in the frame.
  bool ColumnPlaced;
  std::vector<bool> RowsPlaced;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.Name; }

class LayoutRebuilderChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(LayoutRebuilderChange, LaysOutWhatTheChangeReachesAsAFullRebuildWould) {
  const ChangeCase& c = GetParam();
  Tree tree;
  const std::vector<float> before = tree.Boxes();
  c.Change(tree);
  tree.engine.Tick(0.02);
  EXPECT_EQ(tree.column->Placements, c.ColumnPlaced ? 2 : 0) << "the column";
  for (std::size_t r = 0; r < tree.rows.size(); ++r)
    EXPECT_EQ(tree.rows[r]->Placements > 0, c.RowsPlaced[r]) << "row " << r;
  for (const auto& row : tree.rows) EXPECT_TRUE(!row->IsLayoutDirty() || !row->IsActiveAndEnabled());
  EXPECT_FALSE(tree.column->IsLayoutDirty());

  const std::vector<float> incremental = tree.Boxes();
  EXPECT_NE(incremental, before) << "the change moved something";
  LayoutRebuilder::Rebuild(*tree.root);
  EXPECT_EQ(tree.Boxes(), incremental) << "a full rebuild finds nothing left to move";
}

void Remeasure(Tree& tree, int row, int cell, float prefW, float prefH) {
  auto c = tree.CellAt(row, cell);
  c->PrefW = prefW;
  c->PrefH = prefH;
  LayoutRebuilder::MarkLayoutForRebuild(c->Object());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LayoutRebuilderChange,
    ::testing::Values(
        // The row's totals stay: only that row places its cells.
        ChangeCase{"RowAlignment", [](Tree& tree) { tree.rows[1]->SetChildAlignment(TextAnchor::UpperRight); }, false,
                   {false, true, false}},
        // Wider totals, but the column stretches every row anyway: the
        // column runs, the other rows keep their place and are left alone.
        ChangeCase{"RowSpacing", [](Tree& tree) { tree.rows[1]->SetSpacing(7); }, true, {false, true, false}},
        ChangeCase{"CellWidensInItsRow", [](Tree& tree) { Remeasure(tree, 1, 0, 45, 20); }, true, {false, true, false}},
        // A taller row pushes the one below it down and the column grows.
        ChangeCase{"CellGrowsTaller", [](Tree& tree) { Remeasure(tree, 1, 0, 30, 35); }, true, {false, true, true}},
        ChangeCase{"CellAdded",
                   [](Tree& tree) {
                     auto cell = SceneObject::Create("Cell", tree.rows[0]->ObjectPtr());
                     cell->AddComponent<RectTransform>();
                     cell->AddComponent<FixedCell>()->PrefH = 50;
                   },
                   true, {true, true, true}},
        ChangeCase{"RowHidden", [](Tree& tree) { tree.rows[0]->Object().SetActive(false); }, true, {false, true, true}},
        ChangeCase{"EveryRowWidens",
                   [](Tree& tree) {
                     for (auto& row : tree.rows) row->SetSpacing(2);
                   },
                   true, {true, true, true}},
        ChangeCase{"ColumnAndRowsTogether",
                   [](Tree& tree) {
                     tree.column->SetSpacing(9);
                     tree.rows[0]->SetChildAlignment(TextAnchor::UpperCenter);
                     Remeasure(tree, 2, 1, 30, 40);
                   },
                   true, {true, true, true}},
        ChangeCase{"ColumnPadding", [](Tree& tree) { tree.column->SetPadding({3, 0, 6, 0}); }, true, {true, true, true}}),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return row.param.Name; });

TEST(LayoutRebuilderCleanFrame, PlacesNothing) {
  Tree tree;
  tree.engine.Tick(0.02);
  EXPECT_EQ(tree.column->Placements, 0);
  for (const auto& row : tree.rows) EXPECT_EQ(row->Placements, 0);
}

}  // namespace
