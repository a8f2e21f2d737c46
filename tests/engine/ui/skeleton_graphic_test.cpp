// The skeleton graphic's starting animation and its animation state as a
// show-animation component drives them, frame by frame.
#include <gtest/gtest.h>

#include <stdexcept>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/skeleton_graphic.h"

namespace {

// Loads a skeleton graphic from scene JSON and follows its animation state through ticks,
// replacement, a second track, clearing and rejected input. Each track holds one current entry,
// while the history keeps a record of every animation set, including the starting one.
TEST(SkeletonGraphic, StartsItsAnimationAndTracksWhatIsSet) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Hero", "components": [
      {"type": "SkeletonGraphic", "settings": {"startingAnimation": "idle", "startingLoop": true}}]}]})"),
                                 "hero.json");
  auto hero = SceneObject::Find("Hero")->GetComponent<SkeletonGraphic>();
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->StartingAnimation(), "idle");
  // Already current before the first tick: loading the scene starts it.
  const TrackEntry* current = hero->AnimationState().GetCurrent(0);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Animation, "idle");
  EXPECT_TRUE(current->Loop);

  // Five ticks of 0.1 s advance the track to 0.5 s.
  for (int i = 0; i < 5; ++i) engine.Tick(0.1);
  EXPECT_NEAR(hero->AnimationState().GetCurrent(0)->TrackTime, 0.5, 1e-9);

  hero->AnimationState().SetAnimation(0, hero->StartingAnimation(), false);  // what a show animation does
  hero->AnimationState().SetAnimation(1, "blink", true);
  EXPECT_EQ(hero->AnimationState().GetCurrent(0)->TrackTime, 0) << "restarted";
  EXPECT_FALSE(hero->AnimationState().GetCurrent(0)->Loop);
  // Three records: the looping start, its non-looping replacement on track 0, then "blink" on
  // track 1.
  ASSERT_EQ(hero->AnimationState().History().size(), 3u);
  EXPECT_EQ(hero->AnimationState().History()[1].Animation, "idle");
  EXPECT_FALSE(hero->AnimationState().History()[1].Loop);
  EXPECT_EQ(hero->AnimationState().History()[2].TrackIndex, 1);

  hero->AnimationState().ClearTrack(1);
  EXPECT_EQ(hero->AnimationState().GetCurrent(1), nullptr);
  // Negative tracks and empty animation names throw instead of being ignored.
  EXPECT_THROW(hero->AnimationState().SetAnimation(-1, "idle", true), std::invalid_argument);
  EXPECT_THROW(hero->AnimationState().SetAnimation(0, "", true), std::invalid_argument);

  // Without a starting animation the state still exists, and its track 0 reads as null.
  auto plain = SceneObject::Create("Plain")->AddComponent<SkeletonGraphic>();
  EXPECT_EQ(plain->AnimationState().GetCurrent(0), nullptr) << "no starting animation, nothing plays";
}

}  // namespace
