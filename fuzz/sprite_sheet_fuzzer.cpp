// PNG decoding and sprite sheets from outside bytes: the input is a region
// list, a zero byte, then the picture. Whatever the bytes, loading must log
// and fall back (never throw, never read outside a buffer), and every sprite
// it gives must lie inside its texture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/log.h"
#include "engine/render/png_codec.h"
#include "engine/render/sprite_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = Log::AddSink([](LogLevel, std::string_view) {});
  (void)quiet;
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  const std::string_view regions(reinterpret_cast<const char*>(data), split);
  const auto png = split < size ? bytes.subspan(split + 1) : std::span<const std::uint8_t>{};

  auto sheet = SpriteSheet::FromBytes("fuzz", png, regions);
  const auto& texture = *sheet->Texture();
  for (const auto& sprite : sheet->Sprites()) {
    const auto& t = *sprite->Texture;
    if (sprite->Rect.xMin() < 0 || sprite->Rect.yMin() < 0 || sprite->Rect.xMax() > static_cast<float>(t.Width()) ||
        sprite->Rect.yMax() > static_cast<float>(t.Height()))
      std::abort();
    if (!t.Pixels().empty()) (void)t.GetPixel(t.Width() - 1, t.Height() - 1);
  }
  // A decoded picture must encode and decode back to the same pixels.
  if (!texture.IsPlaceholder()) {
    const auto again = PngCodec::Decode(PngCodec::Encode(texture), "again");
    if (!std::equal(again->Pixels().begin(), again->Pixels().end(), texture.Pixels().begin())) std::abort();
  }
  return 0;
}
