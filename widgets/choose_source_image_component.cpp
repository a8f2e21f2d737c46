/*
 * Fills a sprite list from names when the scene is read and hands its entries to images by index.
 */
#include "widgets/choose_source_image_component.h"

#include <string>

#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/render/sprite_sheet.h"
#include "engine/settings_reader.h"
#include "engine/ui/image.h"

SHELL_REGISTER_COMPONENT(ChooseSourceImageComponent);

void ChooseSourceImageComponent::ChooseImageSourceSprite(Image& souceImage, int targetIndex) const {
  if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= SouceSpriteList.size()) return;
  souceImage.SetSprite(SouceSpriteList[static_cast<std::size_t>(targetIndex)]);
}

void ChooseSourceImageComponent::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  std::vector<std::string> names;
  // When Read reports no value the current list stays. Otherwise the list is emptied first, so a
  // second read replaces the sprites, and entry i matches name i.
  if (!SettingsReader(settings, ctx, *this).Read("SouceSpriteList", names)) return;
  SouceSpriteList.clear();
  for (const auto& name : names) SouceSpriteList.push_back(SpriteSheet::Resolve(Engine::Current().Res(), name));
}
