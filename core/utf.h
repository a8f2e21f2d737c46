#pragma once
// UTF-8 <-> UTF-16 conversion. Texts counted in code units are std::u16string;
// paths, names and log lines are UTF-8 std::string. This is the one place that
// converts between them.
//
// Invalid input never crashes: by default a malformed UTF-8 sequence or an
// unpaired surrogate becomes U+FFFD (one replacement per maximal bad
// subsequence); with Utf::Strict it raises UtfError naming the byte or unit
// offset.
//
// Walking UTF-16 by code point (constexpr, no allocation, never reading past
// the text):
//   IsHighSurrogate(u), IsLowSurrogate(u), IsSurrogate(u)   the ranges D800-DBFF, DC00-DFFF
//   CombineSurrogates(high, low)   the supplementary code point of a pair
//   HighSurrogateOf(cp), LowSurrogateOf(cp)   the pair of a code point >= 0x10000
//   CodePointLength(cp)            1, or 2 for a code point >= 0x10000
//   CodePointAt(text, i)           the code point starting at i (a lone surrogate as itself)
//   NextCodePoint(text, i)         the boundary after the code point at i
//   PreviousCodePoint(text, i)     the boundary before i
//   IsCodePointBoundary(text, i)   i does not split a pair
// A lone surrogate counts as one code point, so a walk always advances.
//
//   for (std::size_t i = 0; i < text.size(); i = NextCodePoint(text, i)) Use(CodePointAt(text, i));

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

enum class Utf { Replace, Strict };

class UtfError : public std::runtime_error {
 public:
  UtfError(const std::string& what, std::size_t offset) : std::runtime_error(what), Offset(offset) {}
  std::size_t Offset;  // byte offset (UTF-8 input) or code-unit offset (UTF-16 input)
};

[[nodiscard]] constexpr bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
[[nodiscard]] constexpr bool IsSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }
// `high` and `low` must be a high and a low surrogate.
[[nodiscard]] constexpr char32_t CombineSurrogates(char16_t high, char16_t low) noexcept {
  return 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
}
// `cp` must be 0x10000 .. 0x10FFFF.
[[nodiscard]] constexpr char16_t HighSurrogateOf(char32_t cp) noexcept { return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)); }
[[nodiscard]] constexpr char16_t LowSurrogateOf(char32_t cp) noexcept { return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)); }
[[nodiscard]] constexpr std::size_t CodePointLength(char32_t cp) noexcept { return cp >= 0x10000 ? 2 : 1; }
// Whether text[i] and text[i + 1] are a surrogate pair.
[[nodiscard]] constexpr bool IsPairAt(std::u16string_view text, std::size_t i) noexcept {
  return i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]);
}
// `i` must be below text.size().
[[nodiscard]] constexpr char32_t CodePointAt(std::u16string_view text, std::size_t i) noexcept {
  return IsPairAt(text, i) ? CombineSurrogates(text[i], text[i + 1]) : char32_t{text[i]};
}
// The boundary after the code point at i (i < text.size()).
[[nodiscard]] constexpr std::size_t NextCodePoint(std::u16string_view text, std::size_t i) noexcept {
  return i + (IsPairAt(text, i) ? 2 : 1);
}
// The boundary before i (0 < i <= text.size()).
[[nodiscard]] constexpr std::size_t PreviousCodePoint(std::u16string_view text, std::size_t i) noexcept {
  return i >= 2 && IsPairAt(text, i - 2) ? i - 2 : i - 1;
}
// Whether i (0 <= i <= text.size()) falls between code points.
[[nodiscard]] constexpr bool IsCodePointBoundary(std::u16string_view text, std::size_t i) noexcept {
  return i == 0 || i >= text.size() || !IsPairAt(text, i - 1);
}

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view utf8, Utf mode = Utf::Replace);
// The same into `out`, whose storage is reused (for converting many lines).
// On a Strict failure out's content is unspecified.
void Utf8ToUtf16(std::string_view utf8, std::u16string& out, Utf mode = Utf::Replace);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view utf16, Utf mode = Utf::Replace);
