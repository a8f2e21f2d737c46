// Button: a release outside the pressed button is no click; listeners follow
// RemoveAllListeners / AddListener; no click when not interactable, disabled or
// inactive; a throwing listener is contained.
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

// Inherits the scene, the click counter and the Click helper, and gives these tests a suite name
// of their own.
class UiButton : public UiPointerEvents {};

TEST_F(UiButton, ReleaseOutsideThePressedButtonIsNoClick) {
  // (740, 360) lies on the button and (100, 100) lies outside it. Injected events take effect in
  // the next Tick.
  EventSystem::Current()->InjectPointerDown({740, 360});
  engine.Tick(0.1);
  EXPECT_TRUE(button->IsPressed());
  EventSystem::Current()->InjectPointerUp({100, 100});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 0);
  // A release elsewhere still ends the press; otherwise the button would stay stuck in its pressed
  // state.
  EXPECT_FALSE(button->IsPressed());

  EventSystem::Current()->InjectPointerDown({100, 100});
  EventSystem::Current()->InjectPointerUp({740, 360});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 0) << "pressed elsewhere, released on the button";
}

TEST_F(UiButton, RemoveAllListenersThenAddListener) {
  std::vector<std::string> calls;
  button->OnClick().AddListener([&] { calls.push_back("second"); });
  Click({740, 360});
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
  EXPECT_EQ(clicks, 1) << "listeners run in subscription order";

  // This drops the fixture's counting listener too, which is why clicks stays at 1 from here on.
  button->OnClick().RemoveAllListeners();
  button->OnClick().AddListener([&] { calls.push_back("retry"); });
  Click({740, 360});
  EXPECT_EQ(clicks, 1) << "the old listeners are gone";
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "retry"}));
}

TEST_F(UiButton, NoClickWhenNotInteractableDisabledOrInactive) {
  // Each obstacle is lifted before the next is set, so every blocked click has a single cause. The
  // final click proves the point does hit the button and that the earlier zero was no miss.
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

TEST_F(UiButton, AThrowingListenerIsLoggedAndTheRunGoesOn) {
  LogCapture log;
  button->OnClick().RemoveAllListeners();
  button->OnClick().AddListener([] { throw std::runtime_error("retry failed"); });
  Click({740, 360});
  EXPECT_TRUE(log.Contains("retry failed"));
  button->OnClick().RemoveAllListeners();
  // The counting listener was removed above, so a new one has to count the click after the
  // failure.
  button->OnClick().AddListener([this] { ++clicks; });
  Click({740, 360});
  EXPECT_EQ(clicks, 1);
}

}  // namespace
