// The drag relay: its three slots over a press, drag and release, replacing
// and clearing them, and the same inside a scroll view.
#include "widgets/drag_component.h"

#include <gtest/gtest.h>

#include <string>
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
#include "widgets/drag_component_event.h"

namespace {

// A 100 x 100 pad in the middle of a 400 x 300 screen, inside a 300 x 200
// vertical scroll view whose content is the pad's parent when `inScroll`.
class DragRelay : public ::testing::TestWithParam<bool> {
 protected:
  // Leaves `view` and `content` null when `inScroll` is false; the parameterised test uses a null
  // `content` to tell the two layouts apart. The closing Tick runs one whole frame, so a gesture
  // starts from a scene that has already been updated once.
  void Build(bool inScroll) {
    Screen::SetSize(400, 300);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto parent = canvas;
    if (inScroll) {
      auto viewObject = SceneObject::Create("View", canvas);
      viewObject->AddComponent<RectTransform>()->SetSizeDelta({300, 200});
      viewObject->AddComponent<Image>();
      view = viewObject->AddComponent<ScrollRect>();
      auto contentObject = SceneObject::Create("Content", viewObject);
      content = contentObject->AddComponent<RectTransform>();
      content->SetSizeDelta({300, 600});
      view->SetContent(content);
      // Leaves the vertical axis as the only one that could scroll. Gesture() moves only in y, so
      // a drag that leaked through to the view would show up in the content's position.
      view->SetHorizontal(false);
      view->SetInertia(false);
      parent = contentObject;
    }
    auto padObject = SceneObject::Create("Pad", parent);
    padObject->AddComponent<RectTransform>()->SetSizeDelta({100, 100});
    padObject->AddComponent<Image>();
    pad = padObject->AddComponent<DragComponent>();
    engine.Tick(kDt);
  }
  // Gives each event its own frame, so the press, the two moves and the release are handled one
  // after another and not merged. The pointer goes from y 150 to 190, which stays within the pad's
  // 100..200.
  void Gesture() {
    auto events = EventSystem::Current();
    events->InjectPointerDown({200, 150});
    engine.Tick(kDt);
    for (float y : {170.0f, 190.0f}) {
      events->InjectPointerMove({200, y});
      engine.Tick(kDt);
    }
    events->InjectPointerUp({200, 190});
    engine.Tick(kDt);
  }
  // Fills all three slots, and each callback writes its event constant and the position into the
  // shared `log`. The expected strings are spelled out in the tests, so they check the constants'
  // text too.
  void RecordAll() {
    pad->RegisterDownCallback([this](Vec2 p) { log.push_back(std::string(DragComponentEvent::DragDown) + At(p)); });
    pad->RegisterDragCallback([this](Vec2 p) { log.push_back(std::string(DragComponentEvent::Draging) + At(p)); });
    pad->RegisterUpCallback([this](Vec2 p) { log.push_back(std::string(DragComponentEvent::DragUp) + At(p)); });
  }
  static std::string At(Vec2 p) { return "(" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")"; }

  static constexpr double kDt = 1.0 / 60;
  // Declared before the shared pointers, so it is constructed first and destroyed after they have
  // been released.
  Engine engine;
  std::shared_ptr<ScrollRect> view;
  std::shared_ptr<RectTransform> content;
  std::shared_ptr<DragComponent> pad;
  std::vector<std::string> log;
};

TEST_P(DragRelay, EachSlotGetsTheScreenPosition) {
  Build(GetParam());
  // Read after Build() has run its frame and before the gesture, so only movement caused by the
  // gesture can make the later comparison fail.
  const Vec2 contentAt = content ? content->AnchoredPosition() : Vec2{};
  RecordAll();
  Gesture();
  // The drag begins with the move past the threshold; both moves are drags.
  EXPECT_EQ(log, (std::vector<std::string>{"DragDown(200,150)", "Draging(200,170)", "Draging(200,190)", "DragUp(200,190)"}));
  if (content) {
    EXPECT_EQ(content->AnchoredPosition(), contentAt) << "the pad takes the drag: the view does not scroll";
  }
}

INSTANTIATE_TEST_SUITE_P(Where, DragRelay, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "InAScrollView" : "OnACanvas"; });

// Uses the fixture without a parameter, so it must pass `false` itself; GetParam() is only valid
// in the TEST_P cases.
TEST_F(DragRelay, ASecondRegistrationReplacesAndClearEmptiesAllSlots) {
  Build(false);
  RecordAll();
  // Only the drag slot is filled again. The log then holds "second" once for each of the two
  // moves, while the down and up callbacks from RecordAll() still report.
  pad->RegisterDragCallback([this](Vec2) { log.push_back("second"); });
  Gesture();
  EXPECT_EQ(log, (std::vector<std::string>{"DragDown(200,150)", "second", "second", "DragUp(200,190)"}));
  log.clear();
  pad->ClearRegisterCallback();
  Gesture();
  EXPECT_TRUE(log.empty());
}

TEST(DragComponentScene, RegisteredForSceneFiles) {
  Engine engine;
  const auto roots = engine.GetScene().LoadFromJson(
      nlohmann::json::parse(R"({"objects": [{"name": "Pad", "components": [{"type": "DragComponent", "settings": {}}]}]})"), "inline");
  EXPECT_TRUE(roots.front()->GetComponent<DragComponent>());
}

}  // namespace
