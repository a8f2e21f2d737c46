// The carousel: where each child's position lies (the worked numbers as a
// table), the settle after a drag, and the scale by distance.
#include "widgets/custom_scroll_rect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene.h"
#include "strip_scene.h"

namespace {

using Carousel = StripScene<CustomScrollRect>;

// Expected is a normalised position: the child's offset divided by the travel, which is the
// content width minus the view width. Child 3 of ten 100 px children in a 300 px view lies at 300
// / 700.
struct FocusCase {
  const char* Name;
  float ContentWidth, ViewWidth;
  int Children;
  int Focus;
  float Expected;  // the normalised position the view settles at
  friend void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.Name; }
};

class CarouselFocus : public Carousel, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(CarouselFocus, SetFocusItemEasesToTheChildsPosition) {
  const FocusCase& c = GetParam();
  Build(c.ContentWidth, c.ViewWidth, c.Children);
  std::vector<int> selected;
  // Records each callback, so that the tests can check how often it came as well as with which
  // index.
  view->onSelect = [&](int index) { selected.push_back(index); };
  view->SetFocusItem(c.Focus);
  // The callback has run by the time SetFocusItem returns, before any frame has moved the content.
  EXPECT_EQ(selected, std::vector<int>{c.Focus}) << "the caller's index, before clamping";
  engine.Tick(0.2);  // dt x 5 = 1: the whole way in one frame
  EXPECT_NEAR(Pos(), c.Expected, 1e-6f);
}

// A position above 1 cannot be reached, so a child beyond the travel shares the position of the
// last one that fits. In the 350 px view the travel is 650: child 6 at 600 fits and child 7 at 700
// does not, hence 600 / 650 for children 7, 8 and 9. Where content and view are equally wide the
// travel is 0, and the position is 0 instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, CarouselFocus,
    ::testing::Values(FocusCase{"Child3Of10", 1000, 300, 10, 3, 300.0f / 700},
                      // Children 8 and 9 cannot reach the left edge: child 7's position.
                      FocusCase{"Child9ClampsToChild7", 1000, 300, 10, 9, 1},
                      FocusCase{"Child7InAWiderView", 1000, 350, 10, 7, 600.0f / 650},
                      FocusCase{"Child8InAWiderView", 1000, 350, 10, 8, 600.0f / 650},
                      FocusCase{"Child9InAWiderView", 1000, 350, 10, 9, 600.0f / 650},
                      FocusCase{"NegativeIsChild0", 1000, 300, 10, -5, 0},
                      FocusCase{"PastTheLastChild", 1000, 300, 10, 42, 1},
                      FocusCase{"ContentNoWiderThanTheView", 300, 300, 10, 4, 0},
                      FocusCase{"ASingleChildIsTheMiddle", 1000, 300, 1, 0, 0.5f}),
    [](const ::testing::TestParamInfo<FocusCase>& row) { return std::string(row.param.Name); });

TEST_F(Carousel, StartsAtTheLeftEdge) {
  Build(1000, 300, 10, true, -350);
  EXPECT_FLOAT_EQ(content->AnchoredPosition().x, 0) << "pos 0 at start";
  // Further frames would show any easing towards a target other than the left edge.
  Frames(30);
  EXPECT_FLOAT_EQ(Pos(), 0) << "and the target is 0";
}

TEST_F(Carousel, ScalesEachChildByItsUnclampedDistance) {
  Build(1000, 300, 10);
  // With both values at 1 the scale is simply 1 minus the distance, with the distance limited to
  // 1.
  view->_scaleFloatSpeed = 1;
  view->_scaleFloatDelta = 1;
  view->SetFocusItem(9);
  engine.Tick(0.2);
  // The first tick moves the view to the end; the second computes the scales from that new
  // position.
  engine.Tick(0.2);  // scales follow the position the frame began with
  ASSERT_FLOAT_EQ(Pos(), 1);
  for (int k = 0; k < 10; ++k) {
    // Unclamped, child k sits at 100 k / 700: child 9 at 9 / 7.
    const float expected = 1 - std::min(std::abs(1 - static_cast<float>(k) / 7), 1.0f);
    // Child 9 is 2 / 7 away from position 1 and so has scale 5 / 7. If its position were clamped
    // to 1 like the focus target, it would be at full size. Child 0 is a whole 1 away and shrinks
    // to 0.
    EXPECT_NEAR(ScaleOf(k), expected, 1e-6f) << "child " << k;
    EXPECT_EQ(content->Object().Children()[k]->LocalScale().z, ScaleOf(k));
  }
}

TEST_F(Carousel, DefaultScalesShrinkToHalfFromATwentiethAway) {
  Build(1000, 300, 10);
  view->SetFocusItem(3);
  engine.Tick(0.2);
  engine.Tick(0.2);
  EXPECT_FLOAT_EQ(ScaleOf(3), 1) << "the child in focus";
  // The defaults take off ten times the distance, but at most a half, so the limit is reached at
  // 0.05. The next child is 1 / 7 = 0.143 away, well past it.
  for (int k : {0, 1, 2, 4, 5, 9}) EXPECT_FLOAT_EQ(ScaleOf(k), 0.5f) << "child " << k << ", 1/7 or more away";

  // 0.02 from child 3: 1 - 0.02 x 10.
  view->SetHorizontalNormalizedPosition(300.0f / 700 + 0.02f);
  view->SetFocusItem(3);
  // A tiny time step makes the scales follow the new position while the easing closes only about
  // 5e-9 of the gap, so the distance is still 0.02 when it is measured.
  Frames(1, 1e-9);
  EXPECT_NEAR(ScaleOf(3), 0.8f, 1e-4f);
}

// With no travel there is nothing to divide by. Each child gets position 0, its distance from the
// view is 0, and the scale stays 1 even after a drag.
TEST_F(Carousel, AContentNoWiderThanTheViewLeavesEveryChildFullSize) {
  Build(300, 300, 6);
  Drag(-120, 6);
  Frames(60);
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(ScaleOf(k), 1) << "every position is 0, like pos";
}

TEST_F(Carousel, AReleaseSettlesOnTheNearestChild) {
  Build(1000, 300, 10);
  std::vector<int> selected;
  view->onSelect = [&](int index) { selected.push_back(index); };
  // The false keeps the pointer down, so the position can be read before the release picks a
  // child.
  Drag(-230, 5, false);
  // Child k lies at k / 7 for k <= 7.
  const int nearest = static_cast<int>(std::lround(Pos() * 7));
  EXPECT_EQ(nearest, 2) << "230 px of 700";
  Release();
  EXPECT_EQ(selected, std::vector<int>{nearest});
  Frames(120);
  EXPECT_NEAR(Pos(), static_cast<float>(nearest) / 7.0f, 1e-4f) << "inertia does not carry it off";
  EXPECT_NEAR(ScaleOf(nearest), 1, 1e-3f);
  EXPECT_FLOAT_EQ(ScaleOf(nearest + 1), 0.5f);
}

TEST_F(Carousel, EachFrameClosesFiveTimesDtOfTheRemainingWay) {
  Build(1000, 300, 10);
  view->SetFocusItem(7);
  engine.Tick(0.1);  // half of the way: dt x 5
  EXPECT_NEAR(Pos(), 0.5f, 1e-6f);
  engine.Tick(0.1);
  EXPECT_NEAR(Pos(), 0.75f, 1e-6f);
}

// The position is 150 / 800 = 0.1875, with child 1 at 0.125 and child 2 at 0.25, both 0.0625 away.
// These values are exact in binary, so this is a true tie and not a matter of rounding.
TEST_F(Carousel, AReleaseExactlyHalfwayPicksTheLowerIndex) {
  // 10 children of 100 in a view of 200: child k at k / 8, and 150 px is
  // exactly between children 1 and 2.
  Build(1000, 200, 10, false);
  std::vector<int> selected;
  view->onSelect = [&](int index) { selected.push_back(index); };
  Drag(-150, 5);
  EXPECT_EQ(selected, std::vector<int>{1});
  engine.Tick(0.2);
  EXPECT_FLOAT_EQ(Pos(), 0.125f);
}

TEST_F(Carousel, ADragSuspendsTheEasingAndItsEndPicksAnew) {
  Build(1000, 300, 10, false);
  std::vector<int> selected;
  view->onSelect = [&](int index) { selected.push_back(index); };
  Drag(-100, 5, false);
  const float held = Pos();
  // The callback for 6 comes at once although the view must not move yet. The release then chooses
  // from the held position, 100 / 700, and reports child 1 as a second selection.
  view->SetFocusItem(6);  // during the drag: replaced at its end
  Frames(30);
  EXPECT_EQ(Pos(), held) << "no easing while dragging";
  Release();
  EXPECT_EQ(selected, (std::vector<int>{6, 1}));
  Frames(120);
  EXPECT_NEAR(Pos(), 1.0f / 7, 1e-4f);
}

// The content is named by the path of a child that stands after the component in the file. The two
// scale values have to be read together with the settings of the base scroll rect.
TEST(CarouselSettings, ComeFromTheSceneFile) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "View", "components": [
        {"type": "RectTransform", "settings": {"sizeDelta": [300, 100]}},
        {"type": "CustomScrollRect", "settings": {"content": "Canvas/View/Strip", "vertical": false,
                                                  "_scaleFloatDelta": 0.25, "_scaleFloatSpeed": 4}}],
       "children": [{"name": "Strip", "components": [{"type": "RectTransform"}]}]}]}]})"),
                                 "carousel.json");
  auto carousel = SceneObject::Find("Canvas/View")->GetComponent<CustomScrollRect>();
  ASSERT_TRUE(carousel);
  EXPECT_EQ(carousel->_scaleFloatDelta, 0.25f);
  EXPECT_EQ(carousel->_scaleFloatSpeed, 4);
  EXPECT_FALSE(carousel->Vertical()) << "the base's settings too";
  EXPECT_EQ(carousel->Content(), SceneObject::Find("Canvas/View/Strip")->GetComponent<RectTransform>());
}

}  // namespace
