// The child-size follower: size and pivot every frame, and nothing without a child.
#include "widgets/child_scale_adapt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace {

// Lets an object take its size from its first child plus a margin, and checks the resulting
// rectangle after engine ticks. The fixture gives the parent a pivot of (0, 1) and a size of 10 x
// 10, so both a copied pivot and an unchanged size can be recognised. The child is looked up at
// start, while the size is copied on each frame.
class ChildScale : public ::testing::Test {
 protected:
  ChildScale() {
    Screen::SetSize(800, 600);
    canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    bubble = SceneObject::Create("Bubble", canvas);
    self = bubble->AddComponent<RectTransform>();
    self->SetPivot({0, 1});
    self->SetSizeDelta({10, 10});
  }
  std::shared_ptr<RectTransform> AddChild(const char* name, Vec2 size) {
    auto rect = SceneObject::Create(name, bubble)->AddComponent<RectTransform>();
    rect->SetSizeDelta(size);
    return rect;
  }
  Engine engine;
  std::shared_ptr<SceneObject> canvas, bubble;
  std::shared_ptr<RectTransform> self;
};

// The margin is added per axis: 120 + 24 = 144 and 40 + 16 = 56, then 224 and 76 once the text has
// grown. The larger second child shows that siblings do not count.
TEST_F(ChildScale, FollowsTheFirstChildEveryFrame) {
  auto text = AddChild("Text", {120, 40});
  AddChild("Other", {500, 500});
  auto adapt = bubble->AddComponent<ChildScaleAdapt>();
  adapt->DeltaSize = {24, 16};
  engine.Tick(1.0 / 30);
  EXPECT_EQ(text->Pivot(), (Vec2{0, 1}));
  EXPECT_EQ(self->Rect().width, 144);
  EXPECT_EQ(self->Rect().height, 56);
  text->SetSizeDelta({200, 60});
  engine.Tick(1.0 / 30);
  EXPECT_EQ(self->Rect().width, 224);
  EXPECT_EQ(self->Rect().height, 76);
}

// The first tick runs the start with no child present. One added afterwards is not picked up, so
// the width stays 10.
TEST_F(ChildScale, WithoutAChildAtStartNothingHappens) {
  auto adapt = bubble->AddComponent<ChildScaleAdapt>();
  adapt->DeltaSize = {24, 16};
  engine.Tick(1.0 / 30);
  AddChild("Late", {120, 40});
  engine.Tick(1.0 / 30);
  EXPECT_EQ(self->Rect().width, 10) << "the child is fixed at start";
  EXPECT_EQ(adapt->m_kChildTrans, nullptr);
}

// Expected size is the child's 30 x 20 plus the margin of 4 and 6.
TEST_F(ChildScale, SceneFileSetsTheMargin) {
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "B", "components": [
      {"type": "RectTransform", "settings": {}}, {"type": "ChildScaleAdapt", "settings": {"DeltaSize": [4, 6]}}],
      "children": [{"name": "T", "components": [{"type": "RectTransform", "settings": {"sizeDelta": [30, 20]}}]}]}]})"),
                                                    "inline");
  engine.Tick(1.0 / 30);
  EXPECT_EQ(roots.front()->GetComponent<RectTransform>()->Rect().width, 34);
  EXPECT_EQ(roots.front()->GetComponent<RectTransform>()->Rect().height, 26);
}

}  // namespace
