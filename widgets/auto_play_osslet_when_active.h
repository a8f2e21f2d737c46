#pragma once
// AutoPlayOssletWhenActive: replays a skeletal animation's starting
// animation each time its object is shown, so a popup's entrance plays on
// every open and not only the first.
//
//   auto popup = panel->AddComponent<SkeletonGraphic>();
//   popup->SetStartingAnimation("appear");
//   panel->AddComponent<AutoPlayOssletWhenActive>();   // each SetActive(true): "appear" on track 0, once
//
// On every enable (the object becoming active included) it sets the
// SkeletonGraphic's starting animation on track 0, not looping, whatever the
// graphic's own loop setting says. Without a graphic, or with no starting
// animation named, it does nothing. No settings. Main thread only.
//
// Cost: one starting-animation set per enable; nothing per frame.

#include "engine/component.h"

class AutoPlayOssletWhenActive : public Component {
 public:
  // The track the starting animation is replayed on.
  static constexpr int kTrack = 0;

 protected:
  void OnEnable() override;
};
