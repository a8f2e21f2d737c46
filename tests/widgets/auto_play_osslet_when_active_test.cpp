// The animation on show: the starting animation set on track 0, not
// looping, on every enable.
#include "widgets/auto_play_osslet_when_active.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/skeleton_graphic.h"

namespace {

// Shows and hides an object and reads its skeleton animation state to see what was started.
// Enabling the component puts the graphic's starting animation on track 0, so the tests drive it
// through SetActive and SetEnabled and then look at the current entry or the history. The graphic
// needs its animation name before the component is enabled, which is why the setup comes first.
TEST(AutoPlayOsslet, EveryShowRestartsTheStartingAnimationOnce) {
  Engine engine;
  auto popup = SceneObject::Create("Popup");
  // Kept inactive during setup so that the component's first enable happens at SetActive(true),
  // with the name already set.
  popup->SetActive(false);
  auto graphic = popup->AddComponent<SkeletonGraphic>();
  graphic->SetStartingAnimation("appear");
  graphic->SetStartingLoop(true);
  popup->AddComponent<AutoPlayOssletWhenActive>();
  popup->SetActive(true);
  ASSERT_TRUE(graphic->AnimationState().GetCurrent(0));
  EXPECT_EQ(graphic->AnimationState().GetCurrent(0)->Animation, "appear");
  EXPECT_FALSE(graphic->AnimationState().GetCurrent(0)->Loop) << "the graphic's loop setting is not consulted";
  engine.Tick(0.5);
  EXPECT_GT(graphic->AnimationState().GetCurrent(0)->TrackTime, 0);
  // Another looping animation occupies the track, so showing the popup again has to replace it.
  graphic->AnimationState().SetAnimation(0, "idle", true);
  popup->SetActive(false);
  popup->SetActive(true);
  EXPECT_EQ(graphic->AnimationState().GetCurrent(0)->Animation, "appear");
  EXPECT_EQ(graphic->AnimationState().GetCurrent(0)->TrackTime, 0) << "restarted";
  auto component = popup->GetComponent<AutoPlayOssletWhenActive>();
  component->SetEnabled(false);
  component->SetEnabled(true);
  int appears = 0;
  // Looping entries are left out of the count. The three are the two activations and the one
  // SetEnabled(true).
  for (const TrackEntry& e : graphic->AnimationState().History()) appears += e.Animation == "appear" && !e.Loop;
  EXPECT_EQ(appears, 3) << "one per enable";
}

// Both components are enabled as they are added, one without a graphic and one with no animation
// name; neither may throw or add an entry.
TEST(AutoPlayOsslet, NothingToPlayWithoutAGraphicOrAName) {
  Engine engine;
  auto bare = SceneObject::Create("Bare");
  EXPECT_NO_THROW(bare->AddComponent<AutoPlayOssletWhenActive>());
  auto unnamed = SceneObject::Create("Unnamed");
  auto graphic = unnamed->AddComponent<SkeletonGraphic>();
  unnamed->AddComponent<AutoPlayOssletWhenActive>();
  EXPECT_TRUE(graphic->AnimationState().History().empty());
}

// Only the last entry is examined, so earlier ones in the history do not matter.
TEST(AutoPlayOsslet, FromASceneFileAfterTheGraphicsSettings) {
  Engine engine;
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "P", "components": [
      {"type": "SkeletonGraphic", "settings": {"startingAnimation": "appear", "startingLoop": true}},
      {"type": "AutoPlayOssletWhenActive", "settings": {}}]}]})"),
                                                    "inline");
  const auto& history = roots.front()->GetComponent<SkeletonGraphic>()->AnimationState().History();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().Animation, "appear");
  EXPECT_FALSE(history.back().Loop);
}

}  // namespace
