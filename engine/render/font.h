#pragma once
// Font: the metrics the text generator lays glyphs out with.
//
//   auto font = Font::Default();                 // the fixed-metrics font
//   GlyphMetrics g = font->Glyph(u'A', 20);      // advance and box at size 20
//
// Every value is in units of the requested size (pixels at scale 1), with the
// pen on the baseline, x to the right and y upwards. A font answers for one
// UTF-16 code unit at a time: the generator emits one quad per code unit, so
// the two halves of a surrogate pair are asked for separately.
//
// A font with real glyphs (FreeTypeFont) draws them from its atlas,
// Texture(); it rasterises glyphs into the atlas when they are first asked
// for. When the atlas has to be rebuilt (it grew, so every uv moved), the
// font raises TextureRebuilt() and every text using it lays out again.
//
// A font's metrics never change once built, so it may be shared by any
// number of texts; only its atlas grows. Main thread only.

#include <memory>
#include <string>

#include "core/event.h"
#include "core/types.h"

class Texture2D;

struct GlyphMetrics {
  float Advance = 0;  // pen movement after the glyph
  // The glyph's box relative to the pen on the baseline.
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  RectF Uv;  // where the glyph sits in the font's texture, 0..1; empty for none
};

class Font {
 public:
  virtual ~Font() = default;

  [[nodiscard]] virtual const std::string& Name() const noexcept = 0;
  // Distance between two baselines at line spacing 1.
  [[nodiscard]] virtual float LineHeight(int size) const noexcept = 0;
  // From the top of a line down to its baseline.
  [[nodiscard]] virtual float Ascent(int size) const noexcept = 0;
  [[nodiscard]] virtual GlyphMetrics Glyph(char16_t unit, int size) const = 0;
  // The glyph of a character outside the basic plane, asked for at its high
  // surrogate (the low one is then asked for on its own). The default: the
  // high surrogate's Glyph.
  [[nodiscard]] virtual GlyphMetrics SupplementaryGlyph(char32_t codePoint, int size) const;
  // Added to `left`'s advance when `right` follows it; 0 by default.
  [[nodiscard]] virtual float Kerning(char16_t /*left*/, char16_t /*right*/, int /*size*/) const { return 0; }
  // The atlas the glyphs' uv point into; none for a font without pictures.
  [[nodiscard]] virtual std::shared_ptr<Texture2D> Texture() const { return nullptr; }
  // Raised after the atlas was rebuilt: every uv handed out so far is stale.
  [[nodiscard]] Event<>& TextureRebuilt() const noexcept { return m_TextureRebuilt; }

  // The font every new text starts with: the fixed-metrics font (see
  // FixedMetricsFont), which layout tests rely on, unless the app installed
  // another with SetDefault (the shell does when it draws; see FrameOutput).
  [[nodiscard]] static std::shared_ptr<const Font> Default();
  // None restores the fixed-metrics font.
  static void SetDefault(std::shared_ptr<const Font> font);

 private:
  mutable Event<> m_TextureRebuilt;  // listeners do not change the font's metrics
};
