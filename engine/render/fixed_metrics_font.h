#pragma once
// FixedMetricsFont: a font whose metrics are simple functions of the size, so
// that glyph positions can be computed by hand (every layout test uses it).
//
// At size s:
//   line height  s, ascent s (the baseline is the bottom of the line box)
//   advance      s / 2 for code units below U+0080 (ASCII, half width),
//                s for the others (CJK and the rest, full width),
//                0 for a line feed and for the low half of a surrogate pair
//                (the high half carries the pair's width)
//   glyph box    the whole cell: x from 0 to the advance, y from 0 to s
// It has no texture: every glyph's uv rectangle is empty.

#include <string>

#include "engine/render/font.h"

class FixedMetricsFont final : public Font {
 public:
  explicit FixedMetricsFont(std::string name = "Fixed") : m_Name(std::move(name)) {}

  [[nodiscard]] const std::string& Name() const noexcept override { return m_Name; }
  [[nodiscard]] float LineHeight(int size) const noexcept override { return static_cast<float>(size); }
  [[nodiscard]] float Ascent(int size) const noexcept override { return static_cast<float>(size); }
  [[nodiscard]] GlyphMetrics Glyph(char16_t unit, int size) const override;

  // Advance of `unit` at `size`, as above.
  [[nodiscard]] static float AdvanceOf(char16_t unit, int size) noexcept;

 private:
  std::string m_Name;
};
