/*
 * Cuts UTF-8 input into numbered UTF-16 lines. Feed first decodes the whole block and splits the
 * result; if decoding throws, it goes back to the bytes and takes them line by line. Both routes
 * end in Hand, which trims the line and advances the count that persists between calls.
 */
#include "keywords/text_lines.h"

#include <algorithm>

#include "keywords/vector_paths.h"

std::size_t FindNewlineScalar(std::u16string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] != u'\n') ++i;
  return i;
}

std::size_t FindNewline(std::u16string_view text) noexcept {
  std::size_t i = 0;
#if KEYWORDS_VECTOR_PATHS
  const vec::U16x8 nl = vec::Splat16(u'\n');
  // Stops while eight units still fit, so no load passes the end; the scalar search takes the
  // remainder.
  for (; i + 8 <= text.size(); i += 8) {
    const vec::U16x8 units = vec::Load16(reinterpret_cast<const std::uint16_t*>(text.data()) + i);
    if (const unsigned hit = vec::MaskEq16(units, nl)) return i + static_cast<std::size_t>(__builtin_ctz(hit));
  }
#endif
  return i + FindNewlineScalar(text.substr(i));
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

void Utf8Lines::Hand(std::u16string_view line, const LineFn& onLine) {
  if (m_number == 1 && !line.empty() && line.front() == u'\uFEFF') line.remove_prefix(1);
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  // Advanced before the callback, so NextNumber() called inside it already gives the following
  // line.
  const long number = m_number++;
  onLine(line, number);
}

void Utf8Lines::Feed(std::string_view block, const LineFn& onLine, const BadLineFn& onBadLine) {
  // A '\n' byte is always a whole character, so a valid block splits the
  // same way after decoding as before.
  bool valid = true;
  try {
    // Throws before any line is handed over, so the second route repeats none.
    Utf8ToUtf16(block, m_text, Utf::Strict);
  } catch (const UtfError&) {
    valid = false;
  }
  if (valid) {
    std::u16string_view rest = m_text;
    while (!rest.empty()) {
      const std::size_t nl = FindNewline(rest);
      Hand(rest.substr(0, nl), onLine);
      // An unterminated last line has nl == rest.size(), and nl + 1 would overrun.
      rest.remove_prefix(std::min(nl + 1, rest.size()));
    }
    return;
  }
  while (!block.empty()) {
    const std::size_t nl = std::min(block.find('\n'), block.size());
    const std::string_view line = block.substr(0, nl);
    block.remove_prefix(std::min(nl + 1, block.size()));
    try {
      Utf8ToUtf16(line, m_text, Utf::Strict);
    } catch (const UtfError& e) {
      std::size_t offset = e.Offset;
      // Counts from after the mark: offset 5 becomes 2.
      if (m_number == 1 && line.starts_with(kBom)) offset -= kBom.size();
      if (m_mode == Utf::Strict) throw UtfError("invalid UTF-8 at byte " + std::to_string(offset), offset);
      onBadLine(m_number, offset);
      Utf8ToUtf16(line, m_text, Utf::Replace);
    }
    Hand(m_text, onLine);
  }
}
