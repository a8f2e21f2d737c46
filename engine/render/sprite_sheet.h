#pragma once
// SpriteSheet: one PNG and a small JSON list of named regions of it, so that
// an image can name its sprite ("UI/icons/smile": sheet "UI/icons", sprite
// "smile").
//
//   auto sheet = SpriteSheet::Load(Engine::Current().Res(), "UI/icons");   // UI/icons.png + UI/icons.json
//   image->SetSprite(sheet->Find("smile"));
//   auto s = SpriteSheet::Resolve(Engine::Current().Res(), "UI/icons/smile");  // the same, cached per sheet
//
// The JSON: {"pixelsPerUnit": 100, "sprites": [{"name": "smile", "x": 0,
// "y": 0, "w": 32, "h": 32}, ...]}, regions in picture pixels from its
// top-left corner, as image editors show them; pixelsPerUnit is optional
// (kDefaultPixelsPerUnit).
//
// Bad input never throws out of Load or Resolve: a corrupt or missing PNG
// gives the placeholder texture (PngCodec::Load); a JSON that does not parse
// or a region that is not four numbers is logged and left out; a region
// reaching outside the picture is logged naming the sheet and the sprite and
// shows the placeholder texture; an unknown sprite name is logged and
// resolves to a placeholder sprite. Every log line names the file.
// Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/texture2d.h"
#include "engine/render/sprite.h"

class Resources;

class SpriteSheet {
 public:
  static constexpr float kDefaultPixelsPerUnit = 100;

  // A sheet over `texture` from the JSON text `regions` (`name` for the log).
  [[nodiscard]] static std::shared_ptr<SpriteSheet> Parse(std::string name, std::shared_ptr<Texture2D> texture,
                                                          std::string_view regions);
  // From the PNG bytes and the JSON text of a sheet.
  [[nodiscard]] static std::shared_ptr<SpriteSheet> FromBytes(std::string name, std::span<const std::uint8_t> png,
                                                              std::string_view regions);
  // Packaged resources "<name>.png" and "<name>.json".
  [[nodiscard]] static std::shared_ptr<SpriteSheet> Load(const Resources& resources, std::string_view name);
  // "sheet/path/sprite" through a per-engine cache of sheets; never null.
  [[nodiscard]] static std::shared_ptr<Sprite> Resolve(const Resources& resources, std::string_view spritePath);

  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  [[nodiscard]] const std::shared_ptr<Texture2D>& Texture() const noexcept { return m_Texture; }
  [[nodiscard]] const std::vector<std::shared_ptr<Sprite>>& Sprites() const noexcept { return m_Sprites; }
  // The sprite of that name; nullptr when the sheet has none.
  [[nodiscard]] std::shared_ptr<Sprite> Find(std::string_view name) const;

 private:
  std::string m_Name;
  std::shared_ptr<Texture2D> m_Texture;
  std::vector<std::shared_ptr<Sprite>> m_Sprites;
};
