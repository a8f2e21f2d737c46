// A scroll view driven as a finger drives it: pointer input through the
// EventSystem, frame by frame at 60 frames a second.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_rect.h"

namespace {

constexpr double kDt = 1.0 / 60;

// A 1280 x 720 screen; a 300 x 300 view in its middle (x 490..790, y
// 210..510) and a 300 x `contentHeight` content hanging from the view's top
// edge: anchored y 0 shows its top, y contentHeight - 300 its bottom.
class ScrollRectDrag : public ::testing::Test {
 protected:
  void Build(float contentHeight, ScrollRect::MovementType type) {
    Screen::SetSize(1280, 720);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto view = SceneObject::Create("View", canvas);
    view->AddComponent<RectTransform>()->SetSizeDelta({300, 300});
    view->AddComponent<Image>();  // takes the pointer
    scroll = view->AddComponent<ScrollRect>();
    auto contentObject = SceneObject::Create("Content", view);
    content = contentObject->AddComponent<RectTransform>();
    content->SetAnchorMin({0.5f, 1});
    content->SetAnchorMax({0.5f, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({300, contentHeight});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);
    scroll->SetHorizontal(false);
    scroll->SetMovementType(type);
    engine.Tick(kDt);
  }
  // Presses at the view's centre, moves `steps` times by `step` px, one move
  // a frame, and releases without moving in the release frame.
  void Drag(Vec2 step, int steps) {
    Vec2 at{640, 360};
    EventSystem::Current()->InjectPointerDown(at);
    engine.Tick(kDt);
    for (int i = 0; i < steps; ++i) {
      at = at + step;
      EventSystem::Current()->InjectPointerMove(at);
      engine.Tick(kDt);
      seen.push_back(Y());
    }
    EventSystem::Current()->InjectPointerUp(at);
    engine.Tick(kDt);
  }
  float Y() const { return content->AnchoredPosition().y; }

  Engine engine;
  std::shared_ptr<ScrollRect> scroll;
  std::shared_ptr<RectTransform> content;
  std::vector<float> seen;
};

TEST_F(ScrollRectDrag, ADragMovesTheContentAndInertiaDecays) {
  Build(5000, ScrollRect::MovementType::Elastic);
  // 300 px up in ten moves, sideways too: the drag begins at the first move
  // (30 px, past the threshold), so the content follows the other 270.
  Drag({3, 30}, 10);
  EXPECT_NEAR(seen.back(), 270, 0.01f);
  EXPECT_FLOAT_EQ(content->AnchoredPosition().x, 0) << "horizontal scrolling is off";
  const float released = scroll->Velocity().y;
  EXPECT_GT(released, 1000) << "the finger moved 1800 px/s";
  EXPECT_FALSE(scroll->IsDragging());

  // It glides on, ever slower; after a second the velocity is down to the
  // deceleration rate's share.
  float y = Y(), speed = released;
  for (int frame = 0; frame < 60; ++frame) {
    engine.Tick(kDt);
    EXPECT_GT(Y(), y);
    EXPECT_LT(scroll->Velocity().y, speed);
    y = Y();
    speed = scroll->Velocity().y;
  }
  EXPECT_NEAR(speed, released * ScrollRect::kDefaultDecelerationRate, released * 0.02f);

  // A press on the gliding content stops it at once.
  EventSystem::Current()->InjectPointerDown({640, 360});
  engine.Tick(kDt);
  EXPECT_EQ(scroll->Velocity().y, 0);
  y = Y();
  engine.Tick(kDt);
  EXPECT_EQ(Y(), y);
  EventSystem::Current()->InjectPointerUp({640, 360});
  engine.Tick(kDt);
  ASSERT_EQ(Y(), y);
  for (int frame = 0; frame < 2; ++frame) engine.Tick(kDt);
  EXPECT_EQ(Y(), y) << "a press without a drag leaves nothing to glide";

  scroll->SetVelocity({0, released});
  for (int frame = 0; frame < 300; ++frame) engine.Tick(kDt);
  EXPECT_EQ(scroll->Velocity().y, 0) << "stopped below 1 unit/s";
  y = Y();
  engine.Tick(kDt);
  EXPECT_EQ(Y(), y);
}

TEST_F(ScrollRectDrag, AnElasticOvershootReturnsWithinSixTimeConstants) {
  Build(1000, ScrollRect::MovementType::Elastic);
  Drag({0, -30}, 10);  // pulls the top edge down into the view
  EXPECT_LT(seen.back(), 0);
  EXPECT_GT(seen.back(), -270 * 0.5f) << "past the edge only a rubber-band share shows";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], seen[i - 1]) << "the pull still shows, less and less";

  const int frames = static_cast<int>(std::ceil(6 * ScrollRect::kDefaultElasticity / kDt));
  for (int frame = 0; frame < frames; ++frame) engine.Tick(kDt);
  EXPECT_NEAR(Y(), 0, 1);
  for (int frame = 0; frame < 60; ++frame) engine.Tick(kDt);
  EXPECT_LE(Y(), 0) << "never springs past the edge";
  EXPECT_NEAR(Y(), 0, 0.01f);
}

TEST_F(ScrollRectDrag, ClampedNeverLeavesTheBounds) {
  Build(1000, ScrollRect::MovementType::Clamped);
  Drag({0, -30}, 10);
  for (float y : seen) EXPECT_EQ(y, 0);
  // A fast fling upwards: inertia runs it into the lower bound and stops there.
  Drag({0, 60}, 10);
  for (int frame = 0; frame < 240; ++frame) {
    engine.Tick(kDt);
    seen.push_back(Y());
  }
  for (float y : seen) {
    EXPECT_GE(y, 0);
    EXPECT_LE(y, 700);
  }
  EXPECT_FLOAT_EQ(Y(), 700);
}

TEST_F(ScrollRectDrag, NormalisedPositionReadsWritesAndIsReported) {
  Build(1000, ScrollRect::MovementType::Elastic);
  std::vector<Vec2> reported;
  scroll->OnValueChanged().AddListener([&](Vec2 p) { reported.push_back(p); });
  EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1) << "top edges together";
  EXPECT_FLOAT_EQ(scroll->HorizontalNormalizedPosition(), 0) << "content no wider than the view";

  scroll->SetVerticalNormalizedPosition(0.25f);
  EXPECT_FLOAT_EQ(Y(), 525);
  engine.Tick(kDt);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_FLOAT_EQ(reported[0].y, 0.25f);
  engine.Tick(kDt);
  EXPECT_EQ(reported.size(), 1u) << "nothing moved";

  scroll->SetVerticalNormalizedPosition(0);
  EXPECT_FLOAT_EQ(Y(), 700) << "bottom edges together";
}

TEST(ScrollRect, RubberDeltaGrowsWithThePullButStaysBelowIt) {
  float last = 0;
  for (float pull : {10.0f, 100.0f, 300.0f, 3000.0f}) {
    const float shown = ScrollRect::RubberDelta(pull, 300);
    EXPECT_GT(shown, last);
    EXPECT_LT(shown, pull);
    EXPECT_LT(shown, 300);
    EXPECT_FLOAT_EQ(ScrollRect::RubberDelta(-pull, 300), -shown);
    last = shown;
  }
}

}  // namespace

namespace {

TEST(ScrollRectSettings, ComeFromASceneFile) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "View", "components": [
      {"type": "ScrollRect", "settings": {"content": "View/Port/List", "viewport": "View/Port", "horizontal": false,
        "movementType": "Clamped", "elasticity": 0.2, "inertia": false, "decelerationRate": 0.5, "scrollSensitivity": 3}}],
      "children": [{"name": "Port", "components": [{"type": "RectTransform"}],
                    "children": [{"name": "List", "components": [{"type": "RectTransform"}]}]}]}]})"),
                                 "view.json");
  auto scroll = SceneObject::Find("View")->GetComponent<ScrollRect>();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->Content(), SceneObject::Find("View/Port/List")->GetComponent<RectTransform>());
  EXPECT_EQ(scroll->Viewport(), SceneObject::Find("View/Port")->GetComponent<RectTransform>());
  EXPECT_FALSE(scroll->Horizontal());
  EXPECT_TRUE(scroll->Vertical());
  EXPECT_EQ(scroll->GetMovementType(), ScrollRect::MovementType::Clamped);
  EXPECT_FLOAT_EQ(scroll->Elasticity(), 0.2f);
  EXPECT_FALSE(scroll->Inertia());
  EXPECT_FLOAT_EQ(scroll->DecelerationRate(), 0.5f);
  EXPECT_FLOAT_EQ(scroll->ScrollSensitivity(), 3);
}

TEST_F(ScrollRectDrag, TheWheelScrollsBySensitivityAndClampedStaysInside) {
  Build(1000, ScrollRect::MovementType::Clamped);
  scroll->SetScrollSensitivity(2);
  scroll->OnScroll({0, 100});
  EXPECT_FLOAT_EQ(Y(), 200);
  scroll->OnScroll({0, 1000});
  EXPECT_FLOAT_EQ(Y(), 700);
}

}  // namespace
