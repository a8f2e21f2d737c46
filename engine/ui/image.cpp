/*
 * Draws a sprite by feeding its uv rectangle and texture into Graphic's quad, and derives the
 * element's natural size from the sprite's pixels. SetSprite marks the layout dirty as well as the
 * mesh, because the preferred size comes from the same sprite.
 */
#include "engine/ui/image.h"

#include "engine/ui/canvas.h"
#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(Image);

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
  if (sprite == m_Sprite) return;
  m_Sprite = std::move(sprite);
  SetAllDirty();
}

Vec2 Image::NativeSize() const {
  if (!m_Sprite) return {};
  auto canvas = GetCanvas();
  const float reference = canvas ? canvas->ReferencePixelsPerUnit() : 100;
  // A sprite 200 pixels wide at 50 pixels per unit, with a reference of 100, comes out 400 units
  // wide.
  const float unitsPerPixel = reference / m_Sprite->PixelsPerUnit;
  return {m_Sprite->Rect.width * unitsPerPixel, m_Sprite->Rect.height * unitsPerPixel};
}

void Image::SetNativeSize() {
  auto rect = GetRectTransform();
  if (!m_Sprite || !rect) return;
  // With both anchors at one point the size delta is the whole size, not an addition to a
  // stretched span.
  rect->SetAnchorMax(rect->AnchorMin());
  rect->SetSizeDelta(NativeSize());
}

std::shared_ptr<Texture2D> Image::MainTexture() const {
  if (m_Sprite && m_Sprite->Texture) return m_Sprite->Texture;
  return Graphic::MainTexture();
}

std::shared_ptr<Image> Image::CreateDefault(std::string name) {
  auto object = SceneObject::Create(std::move(name));
  object->AddComponent<RectTransform>();
  return object->AddComponent<Image>();
}

void Image::OnPopulateMesh(VertexStream& toFill) { AddRectQuad(toFill, m_Sprite ? m_Sprite->Uv : RectF{0, 0, 1, 1}); }

void Image::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Graphic::Deserialize(settings, ctx);
  if (std::string name; SettingsReader(settings, ctx, *this).Read("sprite", name))
    m_Sprite = SpriteSheet::Resolve(Engine::Current().Res(), name);
}
