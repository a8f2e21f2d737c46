// The layout rectangle: anchors, pivot, size and anchored position against
// offsets and the resulting rectangle, nested in a parent; and the screen to
// local conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/ui/canvas.h"
#include "engine/engine.h"
#include "engine/ui/rect_transform.h"
#include "engine/scene_object.h"

namespace {

// Checks the layout arithmetic in both directions: size and anchored position to offsets, and
// offsets back to size and position. A table of worked rectangles feeds the first tests through
// Child, which sets only anchors and pivot, so each test chooses which values to write and which
// to read back. Later tests change a parent, the tree, a pivot or the object's own position and
// check what follows. The last one adds a scaled canvas and maps screen points into an element.
// Points are compared here within 1e-3.
void ExpectNear(Vec2 actual, Vec2 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

// The second line is what a test writes, the rest what must come out; the offsets test swaps
// offsets with size and position. Rect is measured from the element's own pivot, LocalPosition
// from the parent's pivot.
struct RectCase {
  const char* What;
  Vec2 AnchorMin, AnchorMax, Pivot, SizeDelta, AnchoredPosition;
  Vec2 OffsetMin, OffsetMax;
  RectF Rect;
  Vec2 LocalPosition;
};

// Parent: 400 x 300 with a centred pivot, so its rectangle is
// (-200, -150) .. (200, 150).
const RectCase kCases[] = {
    {"point anchors at the centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, 20},
     {-40, -5}, {60, 45}, {-50, -25, 100, 50}, {10, 20}},
    {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0},
     {10, 20}, {-10, -20}, {-190, -130, 380, 260}, {0, 0}},
    {"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {80, 30}, {15, -25},
     {15, -55}, {95, -25}, {0, -30, 80, 30}, {-185, 125}},
    {"stretched along x at the bottom, odd pivot", {0, 0}, {1, 0}, {0.25f, 0}, {-100, 40}, {30, 10},
     {55, 10}, {-45, 50}, {-75, 0, 300, 40}, {-70, -140}},
};

class UiRectTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    parentObject = SceneObject::Create("Parent");
    parent = parentObject->AddComponent<RectTransform>();
    parent->SetSizeDelta({400, 300});
  }
  // Size and anchored position are left at their defaults for the caller to set.
  std::shared_ptr<RectTransform> Child(const RectCase& c) {
    auto rt = SceneObject::Create(c.What, parentObject)->AddComponent<RectTransform>();
    rt->SetAnchorMin(c.AnchorMin);
    rt->SetAnchorMax(c.AnchorMax);
    rt->SetPivot(c.Pivot);
    return rt;
  }

  Engine engine;
  std::shared_ptr<SceneObject> parentObject;
  std::shared_ptr<RectTransform> parent;
};

// Take the last case along x. The offsets are 30 + 100 * 0.25 = 55 and 30 - 100 * 0.75 = -45. The
// width is 400 - 100 = 300, so Rect starts at -300 * 0.25 = -75. The pivot's place between the
// anchors is -200 + 0.25 * 400 = -100, and adding 30 gives the local position -70.
TEST_F(UiRectTransform, SizeAndAnchoredPositionGiveOffsetsRectAndPosition) {
  for (const RectCase& c : kCases) {
    auto rt = Child(c);
    rt->SetSizeDelta(c.SizeDelta);
    rt->SetAnchoredPosition(c.AnchoredPosition);
    ExpectNear(rt->OffsetMin(), c.OffsetMin, c.What);
    ExpectNear(rt->OffsetMax(), c.OffsetMax, c.What);
    EXPECT_EQ(rt->Rect(), c.Rect) << c.What;
    ExpectNear(rt->Object().LocalPosition().xy(), c.LocalPosition, c.What);
    ExpectNear(rt->AnchoredPosition(), c.AnchoredPosition, c.What);
  }
}

// Setting one offset must leave the opposite one alone, or the order would matter. In the first
// case the size becomes (60 + 40, 45 + 5) = (100, 50) and the position (-40 + 50, -5 + 25) = (10,
// 20). Each order starts from a fresh child.
TEST_F(UiRectTransform, OffsetsGiveSizeAndAnchoredPositionInEitherOrder) {
  for (bool minFirst : {true, false}) {
    for (const RectCase& c : kCases) {
      auto rt = Child(c);
      if (minFirst) {
        rt->SetOffsetMin(c.OffsetMin);
        rt->SetOffsetMax(c.OffsetMax);
      } else {
        rt->SetOffsetMax(c.OffsetMax);
        rt->SetOffsetMin(c.OffsetMin);
      }
      ExpectNear(rt->SizeDelta(), c.SizeDelta, c.What);
      ExpectNear(rt->AnchoredPosition(), c.AnchoredPosition, c.What);
      ExpectNear(rt->OffsetMin(), c.OffsetMin, c.What);
      ExpectNear(rt->OffsetMax(), c.OffsetMax, c.What);
      EXPECT_EQ(rt->Rect(), c.Rect) << c.What;
    }
  }
}

TEST_F(UiRectTransform, ChildrenKeepTheirAnchoredPositionWhenTheParentResizes) {
  auto stretched = Child(kCases[1]);
  stretched->SetSizeDelta(kCases[1].SizeDelta);
  auto corner = Child(kCases[2]);
  corner->SetSizeDelta(kCases[2].SizeDelta);
  corner->SetAnchoredPosition(kCases[2].AnchoredPosition);
  auto grandchild = SceneObject::Create("Grandchild", stretched->ObjectPtr())->AddComponent<RectTransform>();
  grandchild->SetAnchorMin({1, 1});
  grandchild->SetAnchorMax({1, 1});
  grandchild->SetAnchoredPosition({-5, -5});

  // The parent now spans x -300..300. The stretched child is 600 - 20 = 580 wide, the corner child
  // sits at -300 + 15 = -285, and the grandchild at 290 - 5 = 285.
  parent->SetSizeDelta({600, 300});
  EXPECT_EQ(stretched->Rect(), (RectF{-290, -130, 580, 260}));
  ExpectNear(corner->AnchoredPosition(), {15, -25}, "corner keeps its offset from the moved corner");
  ExpectNear(corner->Object().LocalPosition().xy(), {-285, 125}, "and its object moved with it");
  ExpectNear(grandchild->AnchoredPosition(), {-5, -5}, "the change reaches the grandchild");
  ExpectNear(grandchild->Object().LocalPosition().xy(), {285, 125}, "at the stretched child's new corner");

  // The parent's rectangle becomes 0..600 by 0..300, so its top-left corner is (0, 300), and
  // adding (15, -25) gives (15, 275).
  parent->SetPivot({0, 0});
  ExpectNear(corner->Object().LocalPosition().xy(), {15, 275}, "a pivot change moves the parent's rectangle");
}

// A rectangle is remembered between changes; each change of a parent's
// fields or of the tree must show in a stretched grandchild's rectangle,
// which is its parent's, which is the root's shrunk by 20 each way.
TEST_F(UiRectTransform, RectanglesFollowEveryChangeAboveThem) {
  auto middle = Child(kCases[1]);
  middle->SetSizeDelta({-20, -20});
  auto leaf = SceneObject::Create("Leaf", middle->ObjectPtr())->AddComponent<RectTransform>();
  leaf->SetAnchorMin({0, 0});
  leaf->SetAnchorMax({1, 1});
  leaf->SetSizeDelta({0, 0});
  EXPECT_EQ(leaf->Rect(), (RectF{-190, -140, 380, 280}));

  auto other = SceneObject::Create("Other");
  auto otherRect = other->AddComponent<RectTransform>();
  otherRect->SetSizeDelta({100, 60});
  auto bare = SceneObject::Create("Bare");  // no rectangle: its children see a zero one

  // The steps build on each other, so their order matters. After the third, the middle spans half
  // its parent's width and all its height, plus 10 each way: under Other (100 x 60) that is 60 x
  // 70, and under a zero rectangle 10 x 10.
  const struct {
    const char* What;
    std::function<void()> Change;
    RectF Leaf;
  } steps[] = {
      {"the root resized", [&] { parent->SetSizeDelta({600, 300}); }, {-290, -140, 580, 280}},
      {"the middle's anchors", [&] { middle->SetAnchorMax({0.5f, 1}); }, {-140, -140, 280, 280}},
      {"the middle's offsets", [&] { middle->SetOffsetMax({20, 20}); }, {-155, -155, 310, 310}},
      {"the middle moved under another root", [&] { middle->Object().SetParent(other); }, {-30, -35, 60, 70}},
      {"the middle under an object without a rectangle", [&] { middle->Object().SetParent(bare); },
       {-5, -5, 10, 10}},
      {"that object given a rectangle (100 x 100)", [&] { bare->AddComponent<RectTransform>(); },
       {-30, -55, 60, 110}},
      {"its rectangle destroyed", [&] { Component::Destroy(bare->GetComponent<RectTransform>()); }, {-5, -5, 10, 10}},
  };
  for (const auto& step : steps) {
    step.Change();
    // Reading after each change also makes the leaf remember a rectangle that the next step has to
    // replace.
    EXPECT_EQ(leaf->Rect(), step.Leaf) << step.What;
  }
}

TEST_F(UiRectTransform, PivotAndAnchorsKeepAnchoredPositionAndSize) {
  auto rt = Child(kCases[0]);
  rt->SetSizeDelta({100, 50});
  rt->SetAnchoredPosition({10, 20});
  rt->SetPivot({0, 0});
  EXPECT_EQ(rt->Rect(), (RectF{0, 0, 100, 50}));
  ExpectNear(rt->AnchoredPosition(), {10, 20}, "pivot");
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  ExpectNear(rt->AnchoredPosition(), {10, 20}, "anchors");
  ExpectNear(rt->Object().LocalPosition().xy(), {-190, -130}, "from the parent's lower-left corner");
  EXPECT_EQ(rt->SizeDelta(), (Vec2{100, 50}));

  // The anchor point is the parent's lower-left corner (-200, -150), so local position zero reads
  // back as (200, 150).
  rt->Object().SetLocalPosition({0, 0, 0});
  ExpectNear(rt->AnchoredPosition(), {200, 150}, "moving the object moves the element");

  auto stretched = Child(kCases[1]);
  // The argument is the resulting width, not the size delta: 100 - 400 = -300 against the
  // stretched anchors.
  stretched->SetSizeOnAxis(0, 100);
  EXPECT_EQ(stretched->SizeDelta(), (Vec2{-300, 100})) << "the height keeps its default";
  EXPECT_FLOAT_EQ(stretched->Rect().width, 100);
  EXPECT_THROW(stretched->SetSizeOnAxis(2, 1), std::invalid_argument);
}

TEST(UiScreenToLocal, GoesThroughTheCanvasScaleAndTheElementsTransform) {
  Engine engine;  // a 1280 x 720 screen
  auto canvasObject = SceneObject::Create("Canvas");
  auto canvas = canvasObject->AddComponent<Canvas>();
  canvas->SetScaleFactor(2);
  auto canvasRect = canvasObject->GetComponent<RectTransform>();
  EXPECT_EQ(canvasRect->Rect(), (RectF{-320, -180, 640, 360})) << "the screen in canvas units";

  auto element = SceneObject::Create("Element", canvasObject)->AddComponent<RectTransform>();
  element->SetSizeDelta({40, 20});
  element->SetAnchoredPosition({100, 50});  // centre at screen (840, 460)

  Vec2 local;
  // 10 px from the centre is 5 units at scale 2.
  ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*element, {850, 470}, local));
  ExpectNear(local, {5, 5}, "scaled");
  EXPECT_TRUE(RectangleContainsScreenPoint(*element, {800, 440})) << "lower-left corner is inside";
  EXPECT_FALSE(RectangleContainsScreenPoint(*element, {880, 460})) << "right edge is outside";

  element->Object().SetLocalEulerAngles({0, 0, 90});
  // The point is 5 units above the centre; undoing the quarter turn puts it on the element's x
  // axis.
  ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*element, {840, 470}, local));
  ExpectNear(local, {5, 0}, "rotated a quarter turn");

  element->Object().SetLocalScale({0, 1, 1});
  EXPECT_FALSE(ScreenPointToLocalPointInRectangle(*element, {840, 470}, local)) << "a zero scale has no inverse";
}

}  // namespace
