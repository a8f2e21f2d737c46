/*
 * Moves span ends and mask edges that fall between the two halves of a surrogate pair. A lone half
 * has no partner and is left alone.
 */
#include "keywords/whole_characters.h"

namespace {

// Private to keywords/: the tree's shared surrogate helpers live in core/utf.h.
constexpr bool IsHigh(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLow(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void WidenToCharacters(std::u16string_view text, std::size_t& start, std::size_t& length) noexcept {
  if (start > 0 && start < text.size() && IsLow(text[start]) && IsHigh(text[start - 1])) {
    --start;
    ++length;
  }
  // Moving start back also lengthened the span, so this end is still the caller's.
  const std::size_t end = start + length;
  if (end > 0 && end < text.size() && IsLow(text[end]) && IsHigh(text[end - 1])) ++length;
}

void MaskWholeCharacters(std::u16string_view text, std::u16string& masked, char16_t with) noexcept {
  for (std::size_t i = 0; i < text.size() && i < masked.size(); ++i) {
    // A unit counts as masked only where it differs from text.
    if (masked[i] == text[i]) continue;
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) masked[i + 1] = with;
    if (IsLow(text[i]) && i > 0 && IsHigh(text[i - 1])) masked[i - 1] = with;
  }
}
