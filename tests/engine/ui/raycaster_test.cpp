// Raycaster: hits follow the rectangle on screen through the screen-to-local
// conversion; a hit filter and a graphic on top decide what is hit.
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

// Clicks at screen points and counts how often the button fires, so a hit is judged by its effect
// and not only by the raycast result. The scene comes from UiPointerEvents, whose Click injects
// the pointer and ticks the engine once. The second test builds up in steps, each relying on the
// click count left by the one before.
class UiRaycaster : public UiPointerEvents {};

TEST_F(UiRaycaster, HitsFollowTheRectangleOnScreen) {
  struct Case {
    Vec2 Point;
    bool Hit;
    const char* What;
  };
  // The button covers x 640..840 and y 310..410, with lower edges in and upper edges out. At scale
  // 1 it would cover only x 640..740 and y 335..385, so (800, 400) would miss.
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
    const int before = clicks;
    Click(c.Point);
    EXPECT_EQ(clicks - before, c.Hit ? 1 : 0) << c.What;
  }
}

TEST_F(UiRaycaster, HitFilterAndGraphicsOnTopDecideWhatIsHit) {
  Component::Destroy(image);
  buttonObject->AddComponent<RightHalfImage>();
  Click({700, 360});
  EXPECT_EQ(clicks, 0) << "the filter refuses the left half";
  Click({780, 360});
  EXPECT_EQ(clicks, 1);

  auto cover = SceneObject::Create("Cover", canvasObject);
  // 640 x 360 units at scale 2 cover the whole 1280 x 720 screen.
  cover->AddComponent<RectTransform>()->SetSizeDelta({640, 360});
  auto coverImage = cover->AddComponent<Image>();
  Click({780, 360});
  EXPECT_EQ(clicks, 1) << "a graphic later in scene order is on top and blocks the button";
  ASSERT_EQ(Raycaster::RaycastAll({780, 360}).size(), 2u);
  EXPECT_EQ(Raycaster::RaycastAll({780, 360}).front().Object, cover);

  coverImage->SetRaycastTarget(false);
  Click({780, 360});
  EXPECT_EQ(clicks, 2) << "a graphic that is no raycast target lets the click through";
}

}  // namespace
