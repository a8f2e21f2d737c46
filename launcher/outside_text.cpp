/*
 * Walks the text one UTF-8 character at a time and copies or escapes it. What Utf8Length rejects
 * is escaped as a single byte, so decoding picks up again at the very next one. The limit counts
 * input bytes; escapes can make the output longer.
 */
#include "launcher/outside_text.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/utf.h"

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8Length(std::string_view s, char32_t& code) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  // The lead byte gives the length, its payload bits and the smallest code that needs that length:
  // C3 A9 yields 3, then 3 * 64 + 41 = 233.
  if ((b0 & 0xE0) == 0xC0) n = 2, code = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, code = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, code = b0 & 0x07, min = 0x10000;
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  // C0 AF decodes to 47, below 0x80, so this overlong form is refused. The 0xFFFF test guards the
  // cast, which would cut 0x1D800 down to a surrogate.
  if (code < min || code > 0x10FFFF || (code <= 0xFFFF && IsSurrogate(static_cast<char16_t>(code)))) return 0;
  return n;
}

}  // namespace

std::string OutsideText(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  std::size_t i = 0;
  while (i < text.size() && i < limit) {
    char32_t code = 0;
    const std::size_t n = Utf8Length(text.substr(i), code);
    if (n == 0) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (i + n > limit) break;  // never cut a character in half
    switch (code) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (code < 0x20 || code == 0x7F) out += fmt::format("\\x{:02X}", static_cast<unsigned>(code));
        else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) out += fmt::format("\\u{:04X}", static_cast<unsigned>(code));
        else out.append(text.substr(i, n));
    }
    i += n;
  }
  // True only when the limit ended the loop.
  if (i < text.size()) out += fmt::format("... ({} bytes in all)", text.size());
  return out;
}
