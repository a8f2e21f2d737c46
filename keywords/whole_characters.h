#pragma once
// Whole characters: the searches count UTF-16 code units, so an occurrence
// can begin or end inside a surrogate pair (a keyword that is the low half
// of one, or a wildcard taking one half). A program that shows results
// (shell-keywords prints UTF-8) widens them to whole characters first, so
// the output never holds a U+FFFD that the input did not have. O(1) per
// span and O(n) per masked text; no allocation.

#include <cstddef>
#include <string>
#include <string_view>

// Grows [start, start + length) of text by one unit at either end where it
// cuts a surrogate pair; start + length must be within text.
void WidenToCharacters(std::u16string_view text, std::size_t& start, std::size_t& length) noexcept;

// masked is text (same length) with some units replaced by `with`: the
// other half of every pair that lost one half is replaced too.
void MaskWholeCharacters(std::u16string_view text, std::u16string& masked, char16_t with) noexcept;
