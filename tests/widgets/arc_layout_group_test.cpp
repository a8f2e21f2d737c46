// The arc layout: a scrolled column's sideways offsets as a table, the
// reference height taken once, the zero reference, a bending row, the axis
// totals, and OnDrag against a rebuild.
#include "widgets/arc_layout_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/vertical_layout_group.h"

namespace {

float Bend(float y, float zero, float arc) {
  const float a = std::atan(y / zero - 1);
  return a * a * arc;
}

// A 300 x 600 group on an 800 x 1000 overlay canvas (world = screen pixels),
// its pivot at world (400, groupY); three 100 x 50 children, centre
// alignment, no force expand, spacing 200: laid out as a column their
// centres sit at world y groupY + 250, groupY and groupY - 250.
class Arc : public ::testing::Test {
 protected:
  std::shared_ptr<ArcLayoutGroup> Build(float groupY, bool vertical, float arc, bool controlWidth,
                                        float groupX = 400) {
    Screen::SetSize(800, 1000);
    if (!canvas) {
      canvas = SceneObject::Create("Canvas");
      canvas->AddComponent<Canvas>();
    }
    auto object = SceneObject::Create("Group", canvas);
    auto rect = object->AddComponent<RectTransform>();
    rect->SetSizeDelta(vertical ? Vec2{300, 600} : Vec2{600, 300});
    rect->SetAnchoredPosition({groupX - 400, groupY - 500});
    auto group = object->AddComponent<ArcLayoutGroup>();
    group->SetVertical(vertical);
    group->SetArcValue(arc);
    group->SetChildControlWidth(controlWidth);
    group->SetChildControlHeight(false);
    group->SetChildForceExpandWidth(false);
    group->SetChildForceExpandHeight(false);
    group->SetChildAlignment(TextAnchor::MiddleCenter);
    group->SetSpacing(200);
    for (int i = 0; i < 3; ++i)
      SceneObject::Create("Child" + std::to_string(i), object)->AddComponent<RectTransform>()->SetSizeDelta({100, 50});
    engine.Tick(1.0 / 60);  // the first rebuild: x from the children's first y
    return group;
  }
  // Child i's world pivot relative to the group's.
  static Vec2 Offset(const ArcLayoutGroup& group, int i) {
    const Vec3 g = group.Object().WorldPosition();
    const Vec3 c = group.Object().Children()[static_cast<std::size_t>(i)]->WorldPosition();
    return {c.x - g.x, c.y - g.y};
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvas;
};

struct ColumnCase {
  const char* Name;
  float ArcValue;
  bool ControlWidth;
  std::vector<float> X;  // sideways offsets of the three children
  friend void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.Name; }
};

class ArcColumn : public Arc, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ArcColumn, SidewaysOffsetsAroundTheReferenceHeight) {
  const ColumnCase& c = GetParam();
  auto group = Build(500, true, c.ArcValue, c.ControlWidth);
  group->OnDrag({});  // x now follows the placed y
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Offset(*group, i).y, 250.0f - 250.0f * static_cast<float>(i), 1e-3f) << "child " << i;
    EXPECT_NEAR(Offset(*group, i).x, c.X[static_cast<std::size_t>(i)], 1e-3f) << "child " << i;
  }
}

const float kHalf = Bend(750, 500, 100);  // atan(0.5)^2 * 100

INSTANTIATE_TEST_SUITE_P(
    Table, ArcColumn,
    ::testing::Values(ColumnCase{"BendsAboveAndBelowAlike", 100, false, {kHalf, 0, kHalf}},
                      ColumnCase{"ArcValueZeroIsStraight", 0, false, {0, 0, 0}},
                      ColumnCase{"ControlledWidthIsStraight", 100, true, {0, 0, 0}},
                      ColumnCase{"NegativeArcBendsLeft", -100, false, {-kHalf, 0, -kHalf}}),
    [](const ::testing::TestParamInfo<ColumnCase>& row) { return std::string(row.param.Name); });

TEST_F(Arc, TheWorkedNumber) { EXPECT_NEAR(kHalf, 21.50f, 0.005f); }

TEST_F(Arc, XFollowsTheYOfThePreviousPlacement) {
  auto group = Build(500, true, 100, false);
  // The first pass placed x while every child still stood at the group's y.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Offset(*group, i).x, 0, 1e-3f) << "child " << i;
}

TEST_F(Arc, TheReferenceHeightIsKeptWhenTheGroupMoves) {
  auto group = Build(500, true, 100, false);
  group->GetComponent<RectTransform>()->SetAnchoredPosition({0, 100});  // world y 600: scrolled up
  group->OnDrag({});
  group->OnDrag({});
  const float ys[] = {850, 600, 350};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Offset(*group, i).x, Bend(ys[i], 500, 100), 1e-3f) << "child " << i;
}

TEST_F(Arc, AZeroReferenceLaysOutStraightUntilTheGroupLeavesIt) {
  auto group = Build(0, true, 100, false);
  group->OnDrag({});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(Offset(*group, i).x));
    EXPECT_NEAR(Offset(*group, i).x, 0, 1e-3f) << "child " << i;
  }
  group->GetComponent<RectTransform>()->SetAnchoredPosition({0, 0});  // world y 500: re-read
  group->OnDrag({});
  group->OnDrag({});
  EXPECT_NEAR(Offset(*group, 0).x, kHalf, 1e-3f);
  EXPECT_NEAR(Offset(*group, 1).x, 0, 1e-3f);
}

// A row bends along its own axis: every child whose width is free moves
// right by atan(y / Zero - 1)^2 * ArcValue, Zero the group's world x.
TEST_F(Arc, ARowShiftsAlongItsAxisByTheSameFormula) {
  auto straight = Build(500, false, 0, false, 400);
  auto bent = Build(500, false, 100, false, 400);
  bent->OnDrag({});
  straight->OnDrag({});
  const float shift = Bend(500, 400, 100);  // atan(0.25)^2 * 100 = 6.00
  EXPECT_NEAR(shift, 6.0f, 0.01f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Offset(*bent, i).x, Offset(*straight, i).x + shift, 1e-3f) << "child " << i;
    EXPECT_NEAR(Offset(*bent, i).y, Offset(*straight, i).y, 1e-3f) << "child " << i;
  }
}

TEST_F(Arc, ColumnTotalsAddSpacingBetweenChildrenOnly) {
  Screen::SetSize(800, 1000);
  canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto object = SceneObject::Create("Column", canvas);
  object->AddComponent<RectTransform>()->SetSizeDelta({300, 600});
  auto group = object->AddComponent<ArcLayoutGroup>();
  group->SetVertical(true);
  group->SetSpacing(10);
  group->SetPadding({1, 2, 5, 7});
  for (int top : {30, 40}) {
    // A nested group's preferred height is its padding.
    auto child = SceneObject::Create("Child", object);
    child->AddComponent<RectTransform>();
    child->AddComponent<VerticalLayoutGroup>()->SetPadding({0, 0, top, 0});
  }
  engine.Tick(1.0 / 60);  // the nested groups report first
  group->OnDrag({5, 5});
  EXPECT_EQ(group->GetTotalPreferredSize(1), 12 + 80);
  EXPECT_EQ(group->GetTotalMinSize(1), 12 + 80);
  EXPECT_EQ(group->GetTotalPreferredSize(0), 3) << "the cross axis: the widest child plus padding";
}

TEST_F(Arc, OnDragMatchesARebuild) {
  auto dragged = Build(500, true, 100, false, 200);
  auto rebuilt = Build(500, true, 100, false, 600);
  dragged->OnDrag({123, -45});
  rebuilt->SetSpacing(201);  // marks the layout dirty; the next frame rebuilds it
  rebuilt->SetSpacing(200);
  engine.Tick(1.0 / 60);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Offset(*dragged, i).x, Offset(*rebuilt, i).x, 1e-4f) << "child " << i;
    EXPECT_NEAR(Offset(*dragged, i).y, Offset(*rebuilt, i).y, 1e-4f) << "child " << i;
  }
  EXPECT_NEAR(Offset(*dragged, 0).x, kHalf, 1e-3f) << "both bent";
}

TEST_F(Arc, SceneFileSettings) {
  Screen::SetSize(800, 1000);
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "C", "components": [
      {"type": "Canvas", "settings": {}}], "children": [{"name": "G", "components": [
      {"type": "RectTransform", "settings": {"sizeDelta": [300, 600]}},
      {"type": "ArcLayoutGroup", "settings": {"m_Vertical": true, "m_ArcValue": 40, "spacing": 6, "childControlWidth": false}}]}]}]})"),
                                                    "inline");
  auto group = roots.front()->FindChild("G")->GetComponent<ArcLayoutGroup>();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->Vertical());
  EXPECT_EQ(group->ArcValue(), 40);
  EXPECT_EQ(group->Spacing(), 6);
  EXPECT_FALSE(group->ChildControlWidth());
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "H", "components": [
      {"type": "ArcLayoutGroup", "settings": {"m_ArcValue": "bent"}}]}]})"),
                                              "inline"),
               std::exception);
}

}  // namespace
