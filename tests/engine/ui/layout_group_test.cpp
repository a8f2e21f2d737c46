// Layout groups as their users drive them: children with known layout sizes
// in a group of known size, a frame, then the child rectangles; nesting with
// a size fitter; what marks a group dirty.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/vertical_layout_group.h"

#include "layout_scene.h"

namespace {

// Left and top edge from the parent's upper-left corner, width, height.
struct Box {
  float Left, Top, Width, Height;
};

// Local positions run upwards from the parent's pivot, so the top is measured down from the
// parent's upper edge. For a parent spanning -150..150 by -50..50 and a 25 x 25 child centred at
// (-127.5, 32.5), Left is -127.5 - 12.5 + 150 = 10 and Top is 50 - (32.5 + 12.5) = 5. The child
// must be a direct child; scale and rotation are not taken into account.
Box BoxIn(const RectTransform& parent, const RectTransform& child) {
  const RectF p = parent.Rect();
  const RectF c = child.Rect();
  const Vec3 at = child.Object().LocalPosition();
  return {at.x + c.xMin() - p.xMin(), p.yMax() - (at.y + c.yMax()), c.width, c.height};
}

// The tolerance absorbs expected values written to three decimals, such as 73.333 for 73 1/3.
void ExpectBox(const Box& got, const Box& want, const std::string& what) {
  EXPECT_NEAR(got.Left, want.Left, 0.01f) << what;
  EXPECT_NEAR(got.Top, want.Top, 0.01f) << what;
  EXPECT_NEAR(got.Width, want.Width, 0.01f) << what;
  EXPECT_NEAR(got.Height, want.Height, 0.01f) << what;
}

// Want is indexed by child, so each row needs three boxes, in the order the children are created.
struct GroupCase {
  std::string Name;
  bool Vertical;
  bool ControlWidth, ControlHeight, ExpandWidth, ExpandHeight;
  TextAnchor Alignment;
  std::vector<Box> Want;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.Name; }

// A 300 x 100 group, padding left 10 right 20 top 5 bottom 15, spacing 10;
// three children preferring 50x20, 60x30, 70x40 (minimum 0), each 25x25 of
// its own.
class LayoutGroupTable : public ::testing::TestWithParam<GroupCase> {
 protected:
  Engine engine;
};

// Both directions are driven through the common LayoutGroup pointer, so a row of the table differs
// only in its flags, alignment and expected boxes. One frame after the children are added has to
// place them all.
TEST_P(LayoutGroupTable, PlacesTheChildren) {
  const GroupCase& c = GetParam();
  auto root = SceneObject::Create("Group");
  auto rect = root->AddComponent<RectTransform>();
  rect->SetSizeDelta({300, 100});
  std::shared_ptr<LayoutGroup> group;
  if (c.Vertical) group = root->AddComponent<VerticalLayoutGroup>();
  else group = root->AddComponent<HorizontalLayoutGroup>();
  group->SetPadding({10, 20, 5, 15});
  group->SetSpacing(10);
  group->SetChildControlWidth(c.ControlWidth);
  group->SetChildControlHeight(c.ControlHeight);
  group->SetChildForceExpandWidth(c.ExpandWidth);
  group->SetChildForceExpandHeight(c.ExpandHeight);
  group->SetChildAlignment(c.Alignment);
  std::vector<std::shared_ptr<RectTransform>> children;
  for (int i = 0; i < 3; ++i) {
    auto child = SceneObject::Create("Cell" + std::to_string(i), root);
    auto r = child->AddComponent<RectTransform>();
    // The child's own size, which shows in the result only where the group does not control that
    // axis.
    r->SetSizeDelta({25, 25});
    auto size = child->AddComponent<FixedSize>();
    size->PrefW = 50.0f + 10.0f * static_cast<float>(i);
    size->PrefH = 20.0f + 10.0f * static_cast<float>(i);
    children.push_back(r);
  }
  engine.Tick(0.02);
  for (std::size_t i = 0; i < children.size(); ++i)
    ExpectBox(BoxIn(*rect, *children[i]), c.Want[i], "child " + std::to_string(i));
}

// Padding and two gaps leave 300 - 30 - 20 = 250 units of width. Preferred widths sum to 180, so
// expanding adds 70 / 3 = 23.333 to each: 73.333, 83.333, 93.333. Unexpanded, the row takes 200 of
// 270 and starts at 10 + 35 = 45. With own sizes, the shares are 25 + 175 / 3 = 83.333, so lefts
// step by 93.333. The column has 100 - 20 - 20 = 60 units for a preferred 90, hence the factor
// 2/3.
INSTANTIATE_TEST_SUITE_P(
    Layout, LayoutGroupTable,
    ::testing::Values(
        // Surplus 70 shared by the three forced flexible sizes; heights preferred.
        GroupCase{"RowExpandWidth", false, true, true, true, false, TextAnchor::UpperLeft,
                  {{10, 5, 73.333f, 20}, {93.333f, 5, 83.333f, 30}, {186.667f, 5, 93.333f, 40}}},
        // No flexible size: the row is centred, each child centred across it.
        GroupCase{"RowCentred", false, true, true, false, false, TextAnchor::MiddleCenter,
                  {{45, 35, 50, 20}, {105, 30, 60, 30}, {175, 25, 70, 40}}},
        // Sizes not controlled: each child keeps 25x25 in a cell of its share.
        GroupCase{"RowOwnSizes", false, false, false, true, true, TextAnchor::UpperLeft,
                  {{10, 5, 25, 25}, {103.333f, 5, 25, 25}, {196.667f, 5, 25, 25}}},
        // Too little height: each child gets its minimum plus 2/3 of the way
        // to its preferred height; widths aligned to the right.
        GroupCase{"ColumnShrinks", true, true, true, false, false, TextAnchor::LowerRight,
                  {{230, 5, 50, 13.333f}, {220, 28.333f, 60, 20}, {210, 58.333f, 70, 26.667f}}}),
    [](const ::testing::TestParamInfo<GroupCase>& row) { return row.param.Name; });

// The fixture's column already holds two rows of 30 with a gap of 5, which is 65. The icon adds
// another gap and 32 * 100 / 200 = 16, so the fitted height becomes 86.
TEST_F(LayoutGroupRebuild, AnImageReportsItsSpritesSize) {
  auto icon = SceneObject::Create("Icon", rect->ObjectPtr())->AddComponent<Image>();
  auto sprite = std::make_shared<Sprite>();
  sprite->Rect = {0, 0, 64, 32};
  sprite->PixelsPerUnit = 200;
  icon->SetSprite(sprite);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(icon->PreferredWidth(), 32) << "100 reference pixels per unit over the sprite's 200";
  EXPECT_FLOAT_EQ(Height(), 65 + 5 + 16);
}

// With height control off the column reads each row's own height. The first frame in the fixture
// had set both rows to 30, which the second row keeps, so it lands at 50 + 5 = 55.
TEST_F(LayoutGroupRebuild, AChildsSizeChangeRelaysOutItsGroup) {
  column->SetChildControlHeight(false);
  // This frame uses up the dirtiness from the setting above; the next relayout can then come only
  // from the child's new size.
  engine.Tick(0.02);
  auto first = rect->ObjectPtr()->Children()[0]->GetComponent<RectTransform>();
  first->SetSizeDelta({100, 50});
  engine.Tick(0.02);
  auto second = rect->ObjectPtr()->Children()[1]->GetComponent<RectTransform>();
  ExpectBox(BoxIn(*rect, *second), {0, 55, 200, 30}, "the second row moves below the taller first");
}

// Heights must travel from text to row to column to fitter within one frame. Only one label's
// height is added to the total, so the row has to report its tallest label and not their sum.
TEST_F(LayoutGroupRebuild, NestedGroupsReportTheirTotalsUpwards) {
  // A row of two texts inside the column: the column sees the row's height.
  auto row = SceneObject::Create("TextRow", rect->ObjectPtr());
  row->AddComponent<RectTransform>();
  auto inner = row->AddComponent<HorizontalLayoutGroup>();
  // Keeps the row from asking for spare height, so its preferred height is what the labels need.
  inner->SetChildForceExpandHeight(false);
  for (const char* words : {"ab", "abc"}) {
    auto label = SceneObject::Create("Label", row)->AddComponent<Text>();
    label->SetTextUtf8(words);
  }
  engine.Tick(0.02);
  auto label = row->Children()[0]->GetComponent<Text>();
  // Guards the next check, which a text measuring 0 would satisfy without having been measured.
  EXPECT_GT(label->PreferredHeight(), 0);
  EXPECT_FLOAT_EQ(Height(), 65 + 5 + label->PreferredHeight());

  // The change is made two levels below the column, yet the column's fitter must pick it up in the
  // next frame.
  label->SetFontSize(28);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 65 + 5 + label->PreferredHeight()) << "a text deep inside grew";
}

}  // namespace

namespace {

// Settings given in the scene must arrive in the components, settings left out must keep their
// defaults, and the loaded values must then steer a real layout.
TEST(LayoutGroupSettings, ComeFromASceneFile) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Row", "components": [
      {"type": "RectTransform", "settings": {"sizeDelta": [100, 50]}},
      {"type": "HorizontalLayoutGroup", "settings": {"padding": [1, 2, 3, 4],
        "spacing": 6, "childAlignment": "LowerRight", "childControlWidth": false, "childForceExpandHeight": false,
        "childScaleWidth": true}},
      {"type": "ContentSizeFitter", "settings": {"horizontalFit": "MinSize", "verticalFit": "PreferredSize"}}],
      "children": [{"name": "Cell", "components": [{"type": "RectTransform", "settings": {"sizeDelta": [30, 20]}}]}]}]})"),
                                 "row.json");
  auto row = SceneObject::Find("Row");
  auto group = row->GetComponent<HorizontalLayoutGroup>();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Padding(), (RectOffset{1, 2, 3, 4}));
  EXPECT_EQ(group->Spacing(), 6);
  EXPECT_EQ(group->ChildAlignment(), TextAnchor::LowerRight);
  EXPECT_FALSE(group->ChildControlWidth());
  // Not named in the scene, so this is the default; the height of 7 below depends on it.
  EXPECT_TRUE(group->ChildControlHeight());
  EXPECT_FALSE(group->ChildForceExpandHeight());
  EXPECT_TRUE(group->ChildScaleWidth());
  auto fitter = row->GetComponent<ContentSizeFitter>();
  EXPECT_EQ(fitter->HorizontalFit(), FitMode::MinSize);
  EXPECT_EQ(fitter->VerticalFit(), FitMode::PreferredSize);
  engine.Tick(0.02);
  // Width is padding 1 + 2 plus the cell's own 30, since width is not controlled. Height is
  // controlled and the cell has no layout element to ask for any, so only the padding 3 + 4
  // remains.
  EXPECT_EQ(row->GetComponent<RectTransform>()->Rect().Size(), (Vec2{33, 7})) << "the cell's own width; no height control";

  // The JSON itself is well formed; it is the unknown alignment name that has to make the load
  // throw.
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Bad", "components": [
      {"type": "VerticalLayoutGroup", "settings": {"childAlignment": "Middle"}}]}]})"),
                                              "bad.json"),
               std::runtime_error);
}

}  // namespace
