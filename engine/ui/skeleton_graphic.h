#pragma once
// SkeletonGraphic: a UI graphic that plays a skeletal animation. It holds
// the animation to start with and the animation state that says what plays
// on each track; it draws nothing of its own (there is no skeleton data to
// draw), but it takes pointer hits over its rectangle like any graphic.
//
//   auto hero = object->AddComponent<SkeletonGraphic>();
//   hero->AnimationState().SetAnimation(0, "attack", false);
//   hero->AnimationState().GetCurrent(0)->Animation == "attack";
//
// At creation (for a scene file: after its settings), a non-empty
// StartingAnimation() is set on track 0 with StartingLoop(). Each update
// hook advances the state by the frame's dt. Setting the starting animation
// later only changes the setting.
//
// Defaults: no starting animation, not looping.
//
// Main thread only.

#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/skeleton_animation_state.h"

class SkeletonGraphic : public Graphic {
 public:
  [[nodiscard]] const std::string& StartingAnimation() const noexcept { return m_StartingAnimation; }
  void SetStartingAnimation(std::string name) { m_StartingAnimation = std::move(name); }
  [[nodiscard]] bool StartingLoop() const noexcept { return m_StartingLoop; }
  void SetStartingLoop(bool loop) noexcept { m_StartingLoop = loop; }

  [[nodiscard]] SkeletonAnimationState& AnimationState() noexcept { return m_State; }

 protected:
  void OnCreated() override;
  void OnUpdate() override;
  void OnPopulateMesh(VertexStream&) override {}
  // Settings of Graphic, plus "startingAnimation" and "startingLoop".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  std::string m_StartingAnimation;
  bool m_StartingLoop = false;
  SkeletonAnimationState m_State;
};
