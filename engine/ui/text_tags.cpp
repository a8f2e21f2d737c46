#include "engine/ui/text_tags.h"

namespace {

bool StartsWith(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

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
      ++quads;
      ++i;
      continue;
    }
    if (tag.Kind == TextTagKind::Quad) ++quads;
    i += tag.Length;
  }
  return quads;
}
