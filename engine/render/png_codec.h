#pragma once
// PngCodec: PNG files to textures and back, through libpng.
//
//   auto tex = PngCodec::Load(bytes, "UI/icons.png");   // a placeholder when corrupt
//   PngCodec::WriteFile(frame, "shot.png");
//
// Decode reads any PNG libpng reads (palette, grey, 16-bit, interlaced) as
// RGBA8 and throws std::runtime_error naming the file and libpng's reason
// for anything else: a truncated or corrupt file, or one larger than
// kMaxPixels. Load is Decode for outside data: the failure becomes one error
// log line and the magenta placeholder (Texture2D::Placeholder), so a bad
// picture shows where it is, and nothing stops.
// Encode / WriteFile write 8-bit RGBA, non-interlaced, top row first.
//
// Any thread; no shared state.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/render/texture2d.h"

class PngCodec {
 public:
  // The largest picture decoded, in pixels (a 4096 x 4096 texture): a
  // header claiming more is refused before any memory is taken for it.
  static constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;

  [[nodiscard]] static std::shared_ptr<Texture2D> Decode(std::span<const std::uint8_t> bytes, const std::string& name);
  [[nodiscard]] static std::shared_ptr<Texture2D> Load(std::span<const std::uint8_t> bytes, const std::string& name);
  [[nodiscard]] static std::vector<std::uint8_t> Encode(const Texture2D& texture);
  // Throws std::runtime_error naming the path when it cannot be written.
  static void WriteFile(const Texture2D& texture, const std::string& path);
};
