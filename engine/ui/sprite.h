#pragma once
// Sprite: a named picture, a region of a texture.
//
//   auto icon = std::make_shared<Sprite>(Sprite{.Name = "smile", .Rect = {0, 0, 32, 32}});
//   image->SetSprite(icon);
//
// Plain data; an Image holds its sprite by shared handle, so one sprite may
// be shown by any number of images. Textures are named, and looked up by the
// renderer when it draws.

#include <string>

#include "core/types.h"

struct Sprite {
  std::string Name;
  std::string TextureName;         // "" for none: drawn in the graphic's colour
  RectF Rect;                      // the region in texture pixels
  RectF Uv{0, 0, 1, 1};            // the same region as fractions of the texture
  float PixelsPerUnit = 100;
};
