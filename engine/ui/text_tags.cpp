/*
 * Recognises rich-text tags at a given position and turns colour values into colours. At tests the
 * known prefixes and asks CloseAfter for the ">" that ends a tag; CountQuads walks a whole text by
 * stepping over what At returns. The state that changes between calls is the last ">" search, so
 * positions should move forward: going back stays correct but may search again.
 */
#include "engine/ui/text_tags.h"

#include <cstdint>

namespace {

// Needs at <= text.size(): the subtraction is unsigned and would wrap around otherwise.
bool StartsWith(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

// A stored find serves a start from m_From to m_Close, as no ">" lies between them: in
// "a<color=red>b" a search from 8 finds 11, and a request from 10 gets 11 without searching.
std::size_t TextTagReader::CloseAfter(std::size_t from) noexcept {
  // Searches start where the last one ended at the earliest, so a forward
  // reading looks at each unit once.
  if (m_Searched && from >= m_From && (m_Close == std::u16string_view::npos || from <= m_Close)) return m_Close;
  m_Searched = true;
  m_From = from;
  m_Close = m_Text.find(u'>', from);
  return m_Close;
}

TextTag TextTagReader::At(std::size_t at) noexcept {
  if (at >= m_Text.size() || m_Text[at] != u'<') return {};
  constexpr std::u16string_view kOpen = u"<color=", kClose = u"</color>", kQuad = u"<quad";
  if (StartsWith(m_Text, at, kOpen)) {
    const std::size_t close = CloseAfter(at + kOpen.size());
    if (close == std::u16string_view::npos) return {};
    return {TextTagKind::ColorOpen, close + 1 - at, m_Text.substr(at + kOpen.size(), close - (at + kOpen.size()))};
  }
  if (StartsWith(m_Text, at, kClose)) return {TextTagKind::ColorClose, kClose.size(), {}};
  const std::size_t attrs = at + kQuad.size();
  // The unit after the prefix must be a space or "/", so "<quadrant>" and "<quad>" stay ordinary
  // text.
  if (StartsWith(m_Text, at, kQuad) && attrs < m_Text.size() && (m_Text[attrs] == u' ' || m_Text[attrs] == u'/')) {
    const std::size_t close = CloseAfter(attrs);
    if (close != std::u16string_view::npos && m_Text[close - 1] == u'/')
      return {TextTagKind::Quad, close + 1 - at, m_Text.substr(attrs, close - 1 - attrs)};
  }
  return {};
}

std::size_t TextTagReader::CountQuads(std::u16string_view text) noexcept {
  TextTagReader tags(text);
  std::size_t quads = 0;
  for (std::size_t i = 0; i < text.size();) {
    const TextTag tag = tags.At(i);
    if (tag.Kind == TextTagKind::None) {
      // Length is 0 for None, so the step must be made here or the loop would not end.
      ++quads;
      ++i;
      continue;
    }
    if (tag.Kind == TextTagKind::Quad) ++quads;
    i += tag.Length;
  }
  return quads;
}

std::optional<ColorF> TextTagReader::ParseColor(std::u16string_view value) noexcept {
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  if (!value.empty() && value[0] == u'#') {
    if (value.size() != 7 && value.size() != 9) return std::nullopt;
    float channels[4] = {1, 1, 1, 1};
    // Seven units give three channels and nine give four; without the fourth, alpha stays 1. In
    // "#ff8000" the second pair is 8 * 16 + 0 = 128, or about 0.5.
    for (std::size_t c = 0; c * 2 + 1 < value.size(); ++c) {
      int hi = hex(value[1 + c * 2]), lo = hex(value[2 + c * 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return ColorF{channels[0], channels[1], channels[2], channels[3]};
  }
  struct Named {
    std::u16string_view Name;
    std::uint32_t Rgb;
  };
  static constexpr Named kNames[] = {
      {u"aqua", 0x00ffff},   {u"black", 0x000000},     {u"blue", 0x0000ff},   {u"brown", 0xa52a2a},
      {u"cyan", 0x00ffff},   {u"darkblue", 0x0000a0},  {u"fuchsia", 0xff00ff}, {u"green", 0x008000},
      {u"grey", 0x808080},   {u"gray", 0x808080},      {u"lightblue", 0xadd8e6}, {u"lime", 0x00ff00},
      {u"magenta", 0xff00ff}, {u"maroon", 0x800000},   {u"navy", 0x000080},   {u"olive", 0x808000},
      {u"orange", 0xffa500}, {u"purple", 0x800080},    {u"red", 0xff0000},    {u"silver", 0xc0c0c0},
      {u"teal", 0x008080},   {u"white", 0xffffff},     {u"yellow", 0xffff00},
  };
  // The match is exact, so "Red" or a name in quotes is unknown.
  for (const Named& n : kNames)
    if (n.Name == value)
      return ColorF{static_cast<float>((n.Rgb >> 16) & 0xff) / 255.0f, static_cast<float>((n.Rgb >> 8) & 0xff) / 255.0f,
                    static_cast<float>(n.Rgb & 0xff) / 255.0f, 1};
  return std::nullopt;
}
