// Pointer input: a click reaches a Button through the raycast and the screen
// to local conversion; misses outside; is blocked by a hit filter or a
// graphic on top; listeners follow RemoveAllListeners / AddListener; drags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/engine.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/raycaster.h"
#include "engine/scene_object.h"

namespace {

// Takes pointers on its right half only.
class RightHalfImage : public Image {
 public:
  // The local point is measured from the rectangle's pivot. On the fixture's button, centred at
  // screen x 740 with canvas scale 2, a point at 700 gives -20 and is refused, one at 780 gives 20
  // and is taken.
  bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera) override {
    Vec2 local;
    ScreenPointToLocalPointInRectangle(*GetRectTransform(), screenPoint, local, eventCamera);
    return local.x >= 0;
  }
};

// Logs calls in order as short strings, so one comparison covers both the sequence and the
// coordinates. Begin and end record the position, drag records the movement since the last event.
class DragProbe : public Component, public BeginDragHandler, public DragHandler, public EndDragHandler {
 public:
  std::vector<std::string> Calls;
  void OnBeginDrag(const PointerEvent& e) override { Calls.push_back("begin " + Text(e.Position)); }
  void OnDrag(const PointerEvent& e) override { Calls.push_back("drag " + Text(e.Delta)); }
  void OnEndDrag(const PointerEvent& e) override { Calls.push_back("end " + Text(e.Position)); }

 private:
  // The casts drop any fraction, which keeps the expected strings to whole pixels.
  static std::string Text(Vec2 v) { return std::to_string(static_cast<int>(v.x)) + "," + std::to_string(static_cast<int>(v.y)); }
};

// A 1280 x 720 screen; the canvas at scale 2 is 640 x 360 units. The button
// is 100 x 50 units at anchored position (50, 0): on screen x 640..840,
// y 310..410.
class UiPointerEvents : public ::testing::Test {
 protected:
  UiPointerEvents() {
    canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>()->SetScaleFactor(2);
    buttonObject = SceneObject::Create("Button_Retry", canvasObject);
    auto rt = buttonObject->AddComponent<RectTransform>();
    rt->SetSizeDelta({100, 50});
    rt->SetAnchoredPosition({50, 0});
    image = buttonObject->AddComponent<Image>();
    button = buttonObject->AddComponent<Button>();
    button->OnClick().AddListener([this] { ++clicks; });
  }
  // The injection only queues the click; the tick delivers it, so the counter may be read as soon
  // as this returns.
  void Click(Vec2 p) {
    EventSystem::Current()->InjectPointerClick(p);
    engine.Tick(0.1);
  }

  // Declared first, so it exists before the constructor body creates objects and outlives the
  // pointers to them.
  Engine engine;
  std::shared_ptr<SceneObject> canvasObject, buttonObject;
  std::shared_ptr<Image> image;
  std::shared_ptr<Button> button;
  int clicks = 0;
};

TEST_F(UiPointerEvents, ClickInsideReachesTheButtonInTheNextPointerStep) {
  EventSystem::Current()->InjectPointerClick({740, 360});
  EXPECT_EQ(clicks, 0) << "queued until the frame delivers it";
  // A click is queued as two events, a press and a release.
  EXPECT_EQ(EventSystem::Current()->QueuedCount(), 2u);
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(EventSystem::Current()->QueuedCount(), 0u);
}

// Lower and left edges belong to the rectangle, upper and right edges do not, so two buttons
// sharing an edge never both claim a point. Without the canvas scale the button would cover only x
// 640..740 and y 335..385, and (800, 400) would miss.
TEST_F(UiPointerEvents, HitsFollowTheRectangleOnScreen) {
  struct Case {
    Vec2 Point;
    bool Hit;
    const char* What;
  };
  const Case cases[] = {
      {{740, 360}, true, "centre"},
      {{640, 310}, true, "lower-left corner is inside"},
      {{840, 360}, false, "right edge is outside"},
      {{740, 410}, false, "upper edge is outside"},
      {{639, 360}, false, "left of the button"},
      {{800, 400}, true, "inside only when the canvas scale is applied"},
      {{100, 100}, false, "far away"},
  };
  for (const Case& c : cases) {
    // Counting from here keeps each row independent of the clicks before it.
    const int before = clicks;
    Click(c.Point);
    EXPECT_EQ(clicks - before, c.Hit ? 1 : 0) << c.What;
  }
}

// A click needs press and release on the same object. The press gets a frame of its own so that
// the pressed state can be seen, and the release elsewhere must still clear it.
TEST_F(UiPointerEvents, ReleaseOutsideThePressedButtonIsNoClick) {
  EventSystem::Current()->InjectPointerDown({740, 360});
  engine.Tick(0.1);
  EXPECT_TRUE(button->IsPressed());
  EventSystem::Current()->InjectPointerUp({100, 100});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->IsPressed());

  EventSystem::Current()->InjectPointerDown({100, 100});
  EventSystem::Current()->InjectPointerUp({740, 360});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 0) << "pressed elsewhere, released on the button";
}

TEST_F(UiPointerEvents, HitFilterAndGraphicsOnTopDecideWhatIsHit) {
  // The plain image accepts its whole rectangle, so it has to go before the filtering one can
  // decide alone.
  Component::Destroy(image);
  buttonObject->AddComponent<RightHalfImage>();
  Click({700, 360});
  EXPECT_EQ(clicks, 0) << "the filter refuses the left half";
  Click({780, 360});
  EXPECT_EQ(clicks, 1);

  // 640 x 360 units at scale 2 cover the entire screen, and being created after the button puts
  // this sibling in front of it.
  auto cover = SceneObject::Create("Cover", canvasObject);
  cover->AddComponent<RectTransform>()->SetSizeDelta({640, 360});
  auto coverImage = cover->AddComponent<Image>();
  Click({780, 360});
  EXPECT_EQ(clicks, 1) << "a graphic later in scene order is on top and blocks the button";
  // The covered button is still in the list, behind the cover; only the front entry receives the
  // click. The size is asserted first because front() needs an entry.
  ASSERT_EQ(Raycaster::RaycastAll({780, 360}).size(), 2u);
  EXPECT_EQ(Raycaster::RaycastAll({780, 360}).front().Object, cover);

  coverImage->SetRaycastTarget(false);
  Click({780, 360});
  EXPECT_EQ(clicks, 2) << "a graphic that is no raycast target lets the click through";
}

// The child covers 20 x 20 units around the button's centre, x 720..760 on screen. It has no click
// handler, so a hit on it is passed to the parent, while 790 lies on the button's rectangle but
// hits no raycast target.
TEST_F(UiPointerEvents, ClickOnAChildGraphicTravelsUpToTheButton) {
  image->SetRaycastTarget(false);
  auto label = SceneObject::Create("Text", buttonObject);
  label->AddComponent<RectTransform>()->SetSizeDelta({20, 20});
  label->AddComponent<Image>();
  Click({790, 360});
  EXPECT_EQ(clicks, 0) << "outside the child, and the button's own image takes no hits";
  Click({740, 360});
  EXPECT_EQ(clicks, 1);
}

// The fixture's counter was subscribed first and still runs beside the added listener; after the
// removal neither old one does.
TEST_F(UiPointerEvents, RemoveAllListenersThenAddListener) {
  std::vector<std::string> calls;
  button->OnClick().AddListener([&] { calls.push_back("second"); });
  Click({740, 360});
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
  EXPECT_EQ(clicks, 1) << "listeners run in subscription order";

  button->OnClick().RemoveAllListeners();
  button->OnClick().AddListener([&] { calls.push_back("retry"); });
  Click({740, 360});
  EXPECT_EQ(clicks, 1) << "the old listeners are gone";
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "retry"}));
}

// Each obstacle is lifted before the next is set, so each of the three clicks is stopped by one
// cause alone. The last click shows that the button works again once all are gone.
TEST_F(UiPointerEvents, NoClickWhenNotInteractableDisabledOrInactive) {
  button->SetInteractable(false);
  Click({740, 360});
  button->SetInteractable(true);
  button->SetEnabled(false);
  Click({740, 360});
  button->SetEnabled(true);
  buttonObject->SetActive(false);
  Click({740, 360});
  EXPECT_EQ(clicks, 0);
  buttonObject->SetActive(true);
  Click({740, 360});
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiPointerEvents, AThrowingListenerIsLoggedAndTheRunGoesOn) {
  // Must exist before the click, to catch what is logged during delivery.
  LogCapture log;
  button->OnClick().RemoveAllListeners();
  button->OnClick().AddListener([] { throw std::runtime_error("retry failed"); });
  Click({740, 360});
  EXPECT_TRUE(log.Contains("retry failed"));
  button->OnClick().RemoveAllListeners();
  button->OnClick().AddListener([this] { ++clicks; });
  // The exception must neither leave the tick nor keep later clicks from being delivered.
  Click({740, 360});
  EXPECT_EQ(clicks, 1);
}

// The probe sits on the canvas, above the button, so the drag has to travel up to reach it. The
// move to (760, 370) is 20 px across from the press and both begins the drag and reports a first
// delta, counted from (745, 360): 15,10. The release at (770, 370) is still over the button, so
// only the drag can be what stops the click.
TEST_F(UiPointerEvents, DragBeginsPastTheThresholdAndCancelsTheClick) {
  auto probe = canvasObject->AddComponent<DragProbe>();
  auto* events = EventSystem::Current();
  events->InjectPointerDown({740, 360});
  events->InjectPointerMove({745, 360});
  engine.Tick(0.1);
  EXPECT_TRUE(probe->Calls.empty()) << "5 px is below the threshold";
  events->InjectPointerMove({760, 370});
  events->InjectPointerMove({770, 370});
  events->InjectPointerUp({770, 370});
  engine.Tick(0.1);
  EXPECT_EQ(probe->Calls, (std::vector<std::string>{"begin 760,370", "drag 15,10", "drag 10,0", "end 770,370"}));
  EXPECT_EQ(clicks, 0) << "the drag went to the canvas, so the button's click is cancelled";
  EXPECT_FALSE(button->IsPressed());
}

}  // namespace
