#pragma once
// Sprite: a named picture, a region of a texture.
//
//   auto icon = sheet->Find("smile");          // or a Sprite filled by hand
//   image->SetSprite(icon);
//
// Plain data; an Image holds its sprite by shared handle, so one sprite may
// be shown by any number of images. A sprite sheet (SpriteSheet) makes them
// from a PNG and its list of named regions. Rect is in texture pixels with
// y upwards from the texture's lower edge, as the uv are; Uv is the same
// region as fractions of the texture.

#include <memory>
#include <string>

#include "core/types.h"

class Texture2D;

struct Sprite {
  std::string Name;
  std::shared_ptr<Texture2D> Texture;  // none: drawn in the graphic's colour
  RectF Rect;                          // the region in texture pixels
  RectF Uv{0, 0, 1, 1};                // the same region as fractions of the texture
  float PixelsPerUnit = 100;
};
