// EventSystem: a click is delivered in the next pointer step, travels up from
// a child graphic to the button, and a drag past the threshold cancels it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/raycaster.h"

#include "pointer_scene.h"

namespace {

// Reuses the pointer fixture, with its button and click counter.
class UiEventSystem : public UiPointerEvents {};

TEST_F(UiEventSystem, ClickInsideReachesTheButtonInTheNextPointerStep) {
  EventSystem::Current()->InjectPointerClick({740, 360});
  EXPECT_EQ(clicks, 0) << "queued until the frame delivers it";
  // One click is queued as two events, the press and the release, and a single frame delivers
  // both.
  EXPECT_EQ(EventSystem::Current()->QueuedCount(), 2u);
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(EventSystem::Current()->QueuedCount(), 0u);
}

TEST_F(UiEventSystem, ClickOnAChildGraphicTravelsUpToTheButton) {
  // With the button's own image out of the hit test, only the child can take the pointer.
  image->SetRaycastTarget(false);
  auto label = SceneObject::Create("Text", buttonObject);
  label->AddComponent<RectTransform>()->SetSizeDelta({20, 20});
  label->AddComponent<Image>();
  // The child is 20 wide, so it cannot cover both 740 and 790.
  Click({790, 360});
  EXPECT_EQ(clicks, 0) << "outside the child, and the button's own image takes no hits";
  Click({740, 360});
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventSystem, DragBeginsPastTheThresholdAndCancelsTheClick) {
  // The probe sits on the canvas, above the button, so the drag has to travel up to reach it.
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
  // Each drag delta is measured from the previous move, not from the press: 760 - 745 = 15 and 370
  // - 360 = 10, then 770 - 760 = 10. The move that crosses the threshold gives both a begin and a
  // drag.
  EXPECT_EQ(probe->Calls, (std::vector<std::string>{"begin 760,370", "drag 15,10", "drag 10,0", "end 770,370"}));
  EXPECT_EQ(clicks, 0) << "the drag went to the canvas, so the button's click is cancelled";
  EXPECT_FALSE(button->IsPressed());
}

}  // namespace
