#pragma once
// The layout suites' scene: children with fixed layout sizes, a column that
// counts its placements, and a fitted column of two 100 x 30 rows.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/vertical_layout_group.h"

namespace {

// A child with fixed layout sizes.
class FixedSize : public Component, public LayoutElement {
 public:
  float PrefW = 0, PrefH = 0, MinW = 0, MinH = 0;
  bool Ignore = false;
  float MinWidth() const override { return MinW; }
  float MinHeight() const override { return MinH; }
  float PreferredWidth() const override { return PrefW; }
  float PreferredHeight() const override { return PrefH; }
  bool IgnoreLayout() const override { return Ignore; }
};

// Counts the placements, to tell a rebuilt frame from a clean one.
class CountingColumn : public VerticalLayoutGroup {
 public:
  int Placements = 0;
  void SetLayoutHorizontal() override {
    ++Placements;
    VerticalLayoutGroup::SetLayoutHorizontal();
  }
};

class LayoutGroupRebuild : public ::testing::Test {
 protected:
  LayoutGroupRebuild() {
    auto root = SceneObject::Create("List");
    rect = root->AddComponent<RectTransform>();
    rect->SetSizeDelta({200, 10});
    column = root->AddComponent<CountingColumn>();
    column->SetChildForceExpandHeight(false);
    column->SetSpacing(5);
    fitter = root->AddComponent<ContentSizeFitter>();
    fitter->SetVerticalFit(FitMode::PreferredSize);
    for (int i = 0; i < 2; ++i) AddRow();
    engine.Tick(0.02);
  }
  std::shared_ptr<SceneObject> AddRow() {
    auto row = SceneObject::Create("Row", rect->ObjectPtr());
    row->AddComponent<RectTransform>();
    auto size = row->AddComponent<FixedSize>();
    size->PrefW = 100;
    size->PrefH = 30;
    return row;
  }
  float Height() const { return rect->Rect().height; }

  Engine engine;
  std::shared_ptr<RectTransform> rect;
  std::shared_ptr<CountingColumn> column;
  std::shared_ptr<ContentSizeFitter> fitter;
};

}  // namespace
