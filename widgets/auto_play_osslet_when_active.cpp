#include "widgets/auto_play_osslet_when_active.h"

#include "engine/component_registry.h"
#include "engine/ui/skeleton_graphic.h"

SHELL_REGISTER_COMPONENT(AutoPlayOssletWhenActive);

void AutoPlayOssletWhenActive::OnEnable() {
  auto graphic = GetComponent<SkeletonGraphic>();
  // The state rejects an empty name; a graphic with nothing to start plays nothing.
  if (!graphic || graphic->StartingAnimation().empty()) return;
  graphic->AnimationState().SetAnimation(kTrack, graphic->StartingAnimation(), false);
}
