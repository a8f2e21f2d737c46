#pragma once
// TextGenerator: lays a UTF-16 text out into glyph quads.
//
//   TextGenerationSettings s;
//   s.FontSize = 20;
//   s.GenerationExtents = {200, 50};          // the element's rectangle size
//   TextGenerator gen;
//   gen.Populate(u"Hello <color=red>world</color>", s);
//   gen.Vertices();                           // 4 per glyph: UL, UR, LR, LL
//
// The vertex index model, which the rich-text widgets rely on:
//   - one quad per UTF-16 code unit, in text order; spaces and line feeds
//     included (a line feed's quad has no width);
//   - with RichText on, "<color=VALUE>" and "</color>" yield no quad and set
//     the colour of the glyphs between them (VALUE: "#RRGGBB", "#RRGGBBAA" or
//     a colour name such as "red"; an unknown value keeps the current colour);
//   - with RichText on, a "<quad .../>" tag (from "<quad" up to the first ">",
//     which must close "/>") yields exactly one invisible placeholder quad:
//     `size=N` sets its height (else the font size), `width=W` its width as
//     a fraction of the height (else 1);
//   - any other text that looks like a tag is ordinary characters
//     (TextTagReader, engine/ui/text_tags.h, reads the tags for anyone who
//     must count quads the same way).
// Glyph n therefore owns vertices 4n to 4n + 3.
//
// Coordinates are those of the element's rectangle (origin at its pivot, y
// upwards) times ScaleFactor: the caller divides by its pixels per unit.
//
// Wrapping (HorizontalWrapMode::Wrap) breaks a line before the glyph that
// would cross the rectangle's width, at the line's last break opportunity
// (after a space, or between two glyphs where either is full-width, as CJK
// text is), else right before the overflowing glyph, so that a line holds at
// least one glyph. Spaces never wrap: the space at a wrap ends its line. A
// line feed ends its line and belongs to it; a text that ends with one has a
// last, empty line. An empty text has one empty line.
//
// Lines are placed from the top (or centred, or from the bottom) of the
// rectangle, one LineHeight x LineSpacing apart; each line is aligned on its
// width without its trailing spaces and line feed.
//
// Populate keeps its result until the next call; calling it again with the
// same text and settings does no work.
//
// Main thread only: the font's atlas it draws glyphs into is shared, and a
// generator keeps its results between calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "engine/render/font.h"

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

enum class HorizontalWrapMode { Wrap, Overflow };

struct TextGenerationSettings {
  std::shared_ptr<const Font> TextFont;  // none: Populate fails
  int FontSize = 14;
  float LineSpacing = 1;
  TextAnchor Alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode HorizontalOverflow = HorizontalWrapMode::Wrap;
  bool RichText = true;
  ColorF Color = ColorF::White();
  Vec2 GenerationExtents;   // the rectangle's size, unscaled
  Vec2 Pivot{0.5f, 0.5f};   // where the origin sits in the rectangle
  float ScaleFactor = 1;    // pixels per unit

  friend bool operator==(const TextGenerationSettings&, const TextGenerationSettings&) = default;
};

struct TextLine {
  int StartCharIndex = 0;  // the line's first glyph (quad) index
  int StartTextIndex = 0;  // that glyph's code-unit index in the text
  float TopY = 0;          // top of the line box, scaled units
  float Height = 0;        // line box height, scaled units
};

class TextGenerator {
 public:
  // Lays `text` out. Returns false, with an empty result, when the settings
  // have no font or a font size below 1.
  bool Populate(std::u16string_view text, const TextGenerationSettings& settings);
  // As Populate, but a failure throws std::invalid_argument naming `context`
  // (the element the text belongs to) and the reason.
  void PopulateWithErrors(std::u16string_view text, const TextGenerationSettings& settings,
                          std::string_view context);
  // Drops the cached result, so that the next Populate lays out again.
  void Invalidate() noexcept { m_Valid = false; }

  [[nodiscard]] const std::vector<UiVertex>& Vertices() const noexcept { return m_Vertices; }
  [[nodiscard]] int VertexCount() const noexcept { return static_cast<int>(m_Vertices.size()); }
  [[nodiscard]] const std::vector<TextLine>& Lines() const noexcept { return m_Lines; }
  [[nodiscard]] int LineCount() const noexcept { return static_cast<int>(m_Lines.size()); }
  // Glyphs laid out: VertexCount() / 4.
  [[nodiscard]] int CharacterCountVisible() const noexcept { return static_cast<int>(m_Vertices.size() / 4); }

  // Width of the widest line when nothing wraps, and height of the text at
  // the settings' width; both in scaled units, 0 without a font.
  [[nodiscard]] static float PreferredWidth(std::u16string_view text, const TextGenerationSettings& settings);
  [[nodiscard]] static float PreferredHeight(std::u16string_view text, const TextGenerationSettings& settings);

  // A colour tag's value: "#RRGGBB", "#RRGGBBAA" (hex digits of either case)
  // or a colour name ("red", "white", ...); nullopt for anything else.
  [[nodiscard]] static std::optional<ColorF> ParseColor(std::u16string_view value);

 private:
  std::u16string m_Text;
  TextGenerationSettings m_Settings;
  bool m_Valid = false;
  std::vector<UiVertex> m_Vertices;
  std::vector<TextLine> m_Lines;
};
