#pragma once
// ChooseSourceImageComponent: a list of sprites an image picks from by
// index: a rank badge, a quality frame, a state icon.
//
//   auto badges = rank->AddComponent<ChooseSourceImageComponent>();   // "SouceSpriteList" from the scene
//   badges->ChooseImageSourceSprite(*rankImage, player.Rank());        // that sprite
//   badges->ChooseImageSourceSprite(*rankImage, 99);                   // out of range: unchanged
//
// Settings: "SouceSpriteList", a list of sprite paths "sheet/sprite"
// (resolved from the sprite sheets as the scene is read, like an Image's
// sprite: a missing one shows the placeholder). Cost: one sheet load per
// sheet not yet loaded, at read time. Main thread only.

#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/render/sprite.h"

class Image;

class ChooseSourceImageComponent : public Component {
 public:
  std::vector<std::shared_ptr<Sprite>> SouceSpriteList;

  // Entry targetIndex onto the image when it is a valid index; otherwise
  // nothing changes.
  void ChooseImageSourceSprite(Image& souceImage, int targetIndex) const;

 protected:
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;
};
