/*
 * Computes glyph cells from the size alone, and keeps the process-wide default font, a
 * fixed-metrics one until another is installed.
 */
#include "engine/render/fixed_metrics_font.h"

#include "core/utf.h"

float FixedMetricsFont::AdvanceOf(char16_t unit, int size) noexcept {
  const auto s = static_cast<float>(size);
  if (unit == u'\n') return 0;
  if (IsLowSurrogate(unit)) return 0;  // the pair's high half took the width
  // Float division keeps halves: an ASCII letter at size 15 advances 7.5.
  return unit < 0x80 ? s / 2 : s;
}

GlyphMetrics FixedMetricsFont::Glyph(char16_t unit, int size) const {
  GlyphMetrics g;
  g.Advance = AdvanceOf(unit, size);
  g.MinX = 0;
  g.MaxX = g.Advance;
  g.MinY = 0;
  g.MaxY = static_cast<float>(size);
  return g;
}

// Asks for the high half, since in FixedMetricsFont the low half has no width.
GlyphMetrics Font::SupplementaryGlyph(char32_t codePoint, int size) const {
  return Glyph(HighSurrogateOf(codePoint), size);
}

namespace {

std::shared_ptr<const Font>& InstalledDefault() {
  static std::shared_ptr<const Font> font;
  return font;
}

}  // namespace

std::shared_ptr<const Font> Font::Default() {
  if (const auto& installed = InstalledDefault()) return installed;
  // Immutable and shared: the one font a new text starts with.
  static const std::shared_ptr<const Font> fixed = std::make_shared<FixedMetricsFont>();
  return fixed;
}

// Null brings the fixed font back, since Default tests the pointer.
void Font::SetDefault(std::shared_ptr<const Font> font) { InstalledDefault() = std::move(font); }
