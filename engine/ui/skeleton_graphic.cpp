/*
 * Feeds a starting animation into the animation state at creation and advances that state by the
 * frame time on updates.
 */
#include "engine/ui/skeleton_graphic.h"

#include "engine/component_registry.h"
#include "engine/settings_reader.h"
#include "engine/time.h"

SHELL_REGISTER_COMPONENT(SkeletonGraphic);

void SkeletonGraphic::OnCreated() {
  Graphic::OnCreated();
  // An empty name is skipped because SetAnimation throws on it, leaving track 0 without an entry.
  if (!m_StartingAnimation.empty()) m_State.SetAnimation(0, m_StartingAnimation, m_StartingLoop);
}

void SkeletonGraphic::OnUpdate() { m_State.Update(Time::DeltaTime()); }

void SkeletonGraphic::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Graphic::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("startingAnimation", m_StartingAnimation);
  read.Read("startingLoop", m_StartingLoop);
}
