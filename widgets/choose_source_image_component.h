#pragma once
// ChooseSourceImageComponent: a list of sprites an image picks from by
// index: a rank badge, a quality frame, a state icon.
//
//   auto badges = rank->AddComponent<ChooseSourceImageComponent>();   // "SouceSpriteList" from the scene
//   badges->ChooseImageSourceSprite(*rankImage, player.Rank());        // that sprite
//   badges->ChooseImageSourceSprite(*rankImage, 99);                   // out of range: unchanged
//
// Settings: "SouceSpriteList", a list of sprite paths "sheet/sprite"
// (resolved by the renderer like an Image's sprite). Main thread only.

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
