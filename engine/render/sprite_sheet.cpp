/*
 * Turns a picture and a JSON list of regions into named sprites that share one texture. Loading
 * from resources or from bytes ends in the same parse step, which skips malformed entries and puts
 * placeholders in for regions outside the picture. Lookup by "sheet/sprite" path goes through
 * sheets cached on the current engine, so a sheet is read on its first use and later lookups only
 * search its sprites. Failures are logged and answered with a placeholder or an empty sheet.
 */
#include "engine/render/sprite_sheet.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/render/png_codec.h"
#include "engine/resources.h"
#include "engine/settings_reader.h"

namespace {

// The sheets an engine has loaded, by name.
struct SheetCache {
  // std::less<> lets find take a string_view directly; a std::string is built only when a sheet is
  // inserted.
  std::map<std::string, std::shared_ptr<SpriteSheet>, std::less<>> Sheets;
};

// Uv and PixelsPerUnit keep their Sprite defaults, so the whole placeholder texture is shown. The
// name is copied into the texture first and moved into the sprite last; the other order would pass
// on a moved-from string.
std::shared_ptr<Sprite> PlaceholderSprite(std::string name) {
  auto sprite = std::make_shared<Sprite>();
  sprite->Texture = Texture2D::Placeholder(name);
  sprite->Rect = {0, 0, Texture2D::kPlaceholderSize, Texture2D::kPlaceholderSize};
  sprite->Name = std::move(name);
  return sprite;
}

}  // namespace

std::shared_ptr<SpriteSheet> SpriteSheet::Parse(std::string name, std::shared_ptr<Texture2D> texture,
                                                std::string_view regions) {
  auto sheet = std::make_shared<SpriteSheet>();
  sheet->m_Name = std::move(name);
  sheet->m_Texture = texture ? std::move(texture) : Texture2D::Placeholder(sheet->m_Name);
  const std::string file = sheet->m_Name + ".json";
  const auto json = nlohmann::json::parse(regions, nullptr, false);
  // The order of the tests matters: the const json["sprites"] may only be read once contains has
  // confirmed the key.
  if (json.is_discarded() || !json.is_object() || !json.contains("sprites") || !json["sprites"].is_array()) {
    Log::Error("SpriteSheet " + file + ": not a sprite list ({\"sprites\": [...]}); the sheet is empty");
    return sheet;
  }
  float ppu = kDefaultPixelsPerUnit;
  try {
    SettingsReader(json, file, "sprite sheet").Read("pixelsPerUnit", ppu);
  } catch (const SettingsError& e) {
    Log::Error(std::string(e.what()) + "; the default is used");
  }
  // Written as a negation so that NaN, as well as zero and negative values, falls back to the
  // default.
  if (!(ppu > 0)) ppu = kDefaultPixelsPerUnit;
  const float tw = static_cast<float>(sheet->m_Texture->Width()), th = static_cast<float>(sheet->m_Texture->Height());
  const auto& list = json["sprites"];
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Each region on its own: a bad one is left out, the others stay.
    const SettingsReader entry(list[i], file, "sprites[" + std::to_string(i) + "]");
    std::string spriteName;
    float x = 0, y = 0, w = 0, h = 0;
    bool whole = false;
    // The && chain stops at the first field that Read reports as not read, leaving whole false; a
    // SettingsError takes the catch instead. Both ways drop just this entry.
    try {
      entry.RequireObject(false);
      whole = entry.Read("name", spriteName) && entry.Read("x", x) && entry.Read("y", y) && entry.Read("w", w) &&
              entry.Read("h", h);
    } catch (const SettingsError& e) {
      Log::Error("SpriteSheet " + std::string(e.what()) + "; left out");
      continue;
    }
    if (!whole) {
      Log::Error("SpriteSheet " + file + ": sprites[" + std::to_string(i) + "]: a region needs \"name\", \"x\", \"y\", \"w\" and \"h\", got " +
                 list[i].dump() + "; left out");
      continue;
    }
    // An empty picture has tw or th 0, and no region with positive w and h fits in it, so the
    // divisions for Uv below never see a zero size.
    if (!(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= tw && y + h <= th)) {
      Log::Error(fmt::format("SpriteSheet {0}: sprite \"{1}\" ({2}, {3}, {4} x {5}) lies outside the {6} x {7} picture; "
                             "drawn as the placeholder",
                             sheet->m_Name, spriteName, x, y, w, h, tw, th));
      // The placeholder is stored under the region's own name, so Find still succeeds and Resolve
      // logs no second error for it.
      sheet->m_Sprites.push_back(PlaceholderSprite(spriteName));
      continue;
    }
    auto sprite = std::make_shared<Sprite>();
    sprite->Name = spriteName;
    sprite->Texture = sheet->m_Texture;
    // The list counts y down from the top edge, Rect counts up from the bottom. In a 128 x 64
    // picture, a region at x 0, y 0 of 32 x 32 gets Rect.y = 64 - 0 - 32 = 32, and Uv {0, 0.5,
    // 0.25, 0.5}.
    sprite->Rect = {x, th - y - h, w, h};  // y upwards from the lower edge
    sprite->Uv = {sprite->Rect.x / tw, sprite->Rect.y / th, w / tw, h / th};
    sprite->PixelsPerUnit = ppu;
    sheet->m_Sprites.push_back(std::move(sprite));
  }
  return sheet;
}

std::shared_ptr<SpriteSheet> SpriteSheet::FromBytes(std::string name, std::span<const std::uint8_t> png,
                                                    std::string_view regions) {
  // The texture is loaded first because name is moved away in the next statement.
  auto texture = PngCodec::Load(png, name + ".png");
  return Parse(std::move(name), std::move(texture), regions);
}

std::shared_ptr<SpriteSheet> SpriteSheet::Load(const Resources& resources, std::string_view name) {
  const std::string base(name);
  std::shared_ptr<Texture2D> texture;
  if (auto png = resources.LoadBytes(base + ".png")) {
    texture = PngCodec::Load(*png, base + ".png");
  } else {
    Log::Error("SpriteSheet: no picture " + resources.PathOf(base + ".png") + "; drawn as the placeholder");
    texture = Texture2D::Placeholder(base + ".png");
  }
  auto regions = resources.LoadText(base + ".json");
  if (!regions) Log::Error("SpriteSheet: no region list " + resources.PathOf(base + ".json"));
  // A missing list is replaced by a valid empty one, so Parse does not log a second error. The
  // text in regions has to outlive the call, since Parse takes only a view of it.
  return Parse(base, std::move(texture), regions ? *regions : std::string_view("{\"sprites\": []}"));
}

std::shared_ptr<Sprite> SpriteSheet::Find(std::string_view name) const {
  // A linear search in list order: of two sprites with the same name the first wins. The handle is
  // shared, so a change to the sprite shows wherever it is used.
  for (const auto& sprite : m_Sprites)
    if (sprite->Name == name) return sprite;
  return nullptr;
}

std::shared_ptr<Sprite> SpriteSheet::Resolve(const Resources& resources, std::string_view spritePath) {
  const auto slash = spritePath.rfind('/');
  // Splits at the last slash, so sheet names may contain slashes themselves: "UI/icons/smile"
  // gives "UI/icons" and "smile". A path with an empty half, such as "/smile" or "icons/", is
  // refused here.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == spritePath.size()) {
    Log::Error("SpriteSheet: \"" + std::string(spritePath) + "\" is not \"sheet/sprite\"; drawn as the placeholder");
    return PlaceholderSprite(std::string(spritePath));
  }
  const std::string_view sheetName = spritePath.substr(0, slash), spriteName = spritePath.substr(slash + 1);
  auto& cache = Engine::Current().Service<SheetCache>().Sheets;
  auto it = cache.find(sheetName);
  if (it == cache.end()) {
    std::shared_ptr<SpriteSheet> sheet;
    try {
      sheet = Load(resources, sheetName);
    } catch (const std::exception& e) {  // a name leaving the resources folder
      Log::Error("SpriteSheet " + std::string(sheetName) + ": " + e.what());
      sheet = Parse(std::string(sheetName), nullptr, "{\"sprites\": []}");
    }
    // An empty sheet from a failed load is cached too, so the files are not tried again on each
    // lookup.
    it = cache.emplace(std::string(sheetName), std::move(sheet)).first;
  }
  if (auto sprite = it->second->Find(spriteName)) return sprite;
  Log::Error("SpriteSheet " + std::string(sheetName) + ": no sprite \"" + std::string(spriteName) +
             "\"; drawn as the placeholder");
  // Made anew for each miss and not added to the sheet, so a repeated unknown name logs again and
  // yields a different sprite object.
  return PlaceholderSprite(std::string(spritePath));
}
