#pragma once
// Image: a Graphic that shows a sprite over its rectangle.
//
//   auto image = button->AddComponent<Image>();
//   image->SetSprite(sprite);
//   image->SetColor({1, 0.5f, 0.5f, 1});
//
// The mesh is one quad over the rectangle in the graphic's colour, vertices
// lower-left, upper-left, upper-right, lower-right, textured with the
// sprite's uv rectangle ((0,0)-(1,1) without a sprite). It is drawn with the
// sprite's texture; without a sprite (or one without texture) with the
// material's main texture or white.
//
// Cost: one quad per rebuild; nothing per frame while clean. Main thread only.

#include <memory>
#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/layout_element.h"
#include "engine/render/sprite.h"

// As a LayoutElement: minimum 0, preferred the sprite's size in units (see
// SetNativeSize; 0 without a sprite), flexible left unset.
class Image : public Graphic, public LayoutElement {
 public:
  [[nodiscard]] const std::shared_ptr<Sprite>& GetSprite() const noexcept { return m_Sprite; }
  // The same handle again does nothing; another one (or none) marks the
  // graphic dirty.
  void SetSprite(std::shared_ptr<Sprite> sprite);
  // Sizes the element to the sprite's pixels at the canvas's reference pixels
  // per unit; nothing without a sprite.
  void SetNativeSize();
  [[nodiscard]] std::shared_ptr<Texture2D> MainTexture() const override;

  [[nodiscard]] float MinWidth() const override { return 0; }
  [[nodiscard]] float MinHeight() const override { return 0; }
  [[nodiscard]] float PreferredWidth() const override { return NativeSize().x; }
  [[nodiscard]] float PreferredHeight() const override { return NativeSize().y; }

  // The engine's default image object: a new root object named `name` with
  // a RectTransform (anchors and pivot at the centre, 100 x 100) and a white
  // Image without a sprite. Reparent it where it belongs.
  [[nodiscard]] static std::shared_ptr<Image> CreateDefault(std::string name = "Image");

 protected:
  void OnPopulateMesh(VertexStream& toFill) override;
  // Settings of Graphic, plus "sprite": "sheet/path/sprite", resolved from the
  // engine's packaged sprite sheets as the scene is read (SpriteSheet::Resolve:
  // a missing sheet or sprite is logged and shows the placeholder texture).
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  // The sprite's pixels in units at the canvas's reference pixels per unit.
  [[nodiscard]] Vec2 NativeSize() const;

  std::shared_ptr<Sprite> m_Sprite;
};
