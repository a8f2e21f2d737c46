#pragma once
// TextTagReader: the rich-text tags the text generator reads, in one place,
// so that code that must count glyph quads as the generator lays them out
// (the chat markup's vertex indices) reads the very same tags.
//
//   TextTagReader tags(u"a<color=red>b");
//   const TextTag tag = tags.At(1);
//   // tag.Kind == TextTagKind::ColorOpen, tag.Length == 11, tag.Value == u"red"
//
// With rich text on, the generator makes:
//   - no quad for "<color=VALUE>" (up to the first ">" after "<color=") nor
//     for "</color>";
//   - one placeholder quad for "<quad" followed by a space or "/", up to the
//     first ">" after it, which must close "/>";
//   - one quad per code unit for everything else, a "<" that starts no tag
//     included.
//
// Cost: the reader remembers where the next ">" is, so reading the tags of
// a whole text at positions that never go back is linear in the text, even
// for a text of nothing but unclosed "<color=" (each would otherwise look
// for its ">" to the end). Nothing allocates. One reader per thread; it
// views the text, which must outlive it.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/types.h"

enum class TextTagKind { None, ColorOpen, ColorClose, Quad };

struct TextTag {
  TextTagKind Kind = TextTagKind::None;
  std::size_t Length = 0;     // code units the tag takes; 0 for None
  std::u16string_view Value;  // ColorOpen: the value, quotes kept; Quad: the attributes between "<quad" and "/>"
};

class TextTagReader {
 public:
  explicit TextTagReader(std::u16string_view text) noexcept : m_Text(text) {}

  // The tag that starts at `at`, or Kind None when none starts there.
  [[nodiscard]] TextTag At(std::size_t at) noexcept;

  // Glyph quads the generator makes of `text` with rich text on.
  [[nodiscard]] static std::size_t CountQuads(std::u16string_view text) noexcept;
  // A colour tag's value: "#RRGGBB", "#RRGGBBAA" (hex digits of either case)
  // or a colour name ("red", "white", ...); nullopt for anything else, which
  // keeps the colour around the tag.
  [[nodiscard]] static std::optional<ColorF> ParseColor(std::u16string_view value) noexcept;

 private:
  // The first ">" at or after `from`, or npos.
  [[nodiscard]] std::size_t CloseAfter(std::size_t from) noexcept;

  std::u16string_view m_Text;
  bool m_Searched = false;
  std::size_t m_From = 0;   // where the last search for ">" began...
  std::size_t m_Close = 0;  // ...and what it found (npos: none to the end)
};
