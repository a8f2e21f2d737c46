#include "richtext/chat_markup.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/utf.h"
#include "engine/ui/text_tags.h"

namespace {

constexpr std::u16string_view kColorOpen = u"<color=";
constexpr std::u16string_view kColorClose = u"</color>";

// `text` with each of `matches` (found in `text`) replaced by what `replace`
// appends, built into `out`.
template <class Replace>
void ReplaceTags(std::u16string_view text, const std::vector<TagMatch>& matches, std::u16string& out, Replace replace) {
  out.clear();
  std::size_t prev = 0;
  for (const TagMatch& m : matches) {
    out.append(text.substr(prev, m.Start - prev));
    replace(out, m);
    prev = m.End;
  }
  out.append(text.substr(prev));
}

constexpr std::u16string_view kHrefStart = u"<href data=";

// Equality by bytes: char16_t's traits compare unit by unit. Most calls
// compare a tag's few units, cheaper in line than through memcmp.
bool Same(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 16) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Whether the link tags of `text` are exactly the ones a search of
// `collapsed` would find there, moved left by what the images before them
// lost. `collapsed` must be `text` with each of `images` replaced by one
// character. A link tag runs from "<href data=" to the first ">" after it, with
// no line feed between, so collapsing an image changes no link when no link
// overlaps an image and no "<href data=" before an image reaches it (no ">"
// or line feed in between).
bool LinksSurviveCollapse(std::u16string_view text, std::u16string_view collapsed, const std::vector<TagMatch>& images,
                          const std::vector<TagMatch>& links) {
  std::size_t prev = 0, at = 0;
  for (const TagMatch& image : images) {
    const std::size_t n = image.Start - prev;
    if (at + n >= collapsed.size() || !Same(collapsed.substr(at, n), text.substr(prev, n)) || collapsed[at + n] != u'P')
      return false;
    at += n + 1;
    prev = image.End;
  }
  if (!Same(collapsed.substr(at), text.substr(prev))) return false;

  std::size_t j = 0;
  for (const TagMatch& link : links) {
    while (j < images.size() && images[j].End <= link.Start) ++j;
    if (j < images.size() && images[j].Start < link.End) return false;
  }

  for (const TagMatch& image : images)
    for (std::size_t i = image.Start; i-- > 0;) {
      const char16_t c = text[i];
      if (c == u'>' || c == u'\n') break;
      if (c == u'<' && i + kHrefStart.size() <= image.Start && Same(text.substr(i, kHrefStart.size()), kHrefStart))
        return false;
    }
  return true;
}

// `links` moved left by what the images before each lost (each image is one
// character in the collapsed text); the groups keep viewing the equal
// characters of the uncollapsed text.
void ShiftPastImages(const std::vector<TagMatch>& links, const std::vector<TagMatch>& images,
                     std::vector<TagMatch>& out) {
  out.clear();
  std::size_t j = 0, lost = 0;
  for (const TagMatch& link : links) {
    for (; j < images.size() && images[j].End <= link.Start; ++j) lost += images[j].Length() - 1;
    TagMatch moved = link;
    moved.Start -= lost;
    moved.End -= lost;
    out.push_back(moved);
  }
}

// std::u16string_view's find, without the unit-by-unit traits compare.
std::size_t Find(std::u16string_view text, char16_t c, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] == c) return i;
  return std::u16string_view::npos;
}

std::size_t Find(std::u16string_view text, std::u16string_view what) {
  if (what.empty()) return 0;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
    if (text[i] == what[0] && Same(text.substr(i, what.size()), what)) return i;
  return std::u16string_view::npos;
}

using Wrapper = ChatMarkup::Span;

constexpr std::u16string_view kQuadStart = u"<quad name=";
constexpr std::u16string_view kQuadSize = u" size=";

// A unit that can stand in the part of an image tag after its name.
bool InImageTail(char16_t c) {
  switch (c) {
    case u' ': case u's': case u'i': case u'z': case u'e': case u'w': case u'd': case u't': case u'h':
    case u'=': case u'.': case u'%': case u'/': case u'>':
      return true;
    default:
      return c >= u'0' && c <= u'9';
  }
}

// The image tags of `display` found from those of `source` (`images`) when
// `display` is `source` with each of `links` replaced by the text at
// `shown`; false when that does not hold or the replacing may change the
// tags. A tag that holds no link keeps its place relative to the text
// around it; what the replacing can change is a tag holding a link, or an
// image tag's start or tail formed across a link's new text.
bool ImagesSurviveLinkText(std::u16string_view source, std::u16string_view display, const std::vector<TagMatch>& images,
                           const std::vector<TagMatch>& links, const std::vector<Wrapper>& shown,
                           std::vector<TagMatch>& out) {
  if (shown.size() != links.size()) return false;
  std::size_t prev = 0, at = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::size_t n = links[i].Start - prev;
    if (shown[i].Start != at + n || shown[i].Start + shown[i].Length > display.size() ||
        !Same(display.substr(at, n), source.substr(prev, n)))
      return false;
    at = shown[i].Start + shown[i].Length;
    prev = links[i].End;
  }
  if (!Same(display.substr(at), source.substr(prev))) return false;

  std::size_t j = 0;
  for (const TagMatch& link : links) {
    while (j < images.size() && images[j].End <= link.Start) ++j;
    if (j < images.size() && images[j].Start < link.End) return false;
  }

  for (const Wrapper& w : shown) {
    // A start reaches the link's text from at most 10 units before it; a
    // tail from wherever a run of units a tail can hold begins.
    const std::size_t end = w.Start + w.Length;
    for (std::size_t k = w.Start > kQuadStart.size() - 1 ? w.Start - (kQuadStart.size() - 1) : 0; k < end; ++k) {
      const char16_t c = display[k];
      if (c == u'<' && Same(display.substr(k, kQuadStart.size()), kQuadStart)) return false;
      if (c == u' ' && k >= w.Start && Same(display.substr(k, kQuadSize.size()), kQuadSize)) return false;
    }
    for (std::size_t k = w.Start; k-- > 0 && InImageTail(display[k]);)
      if (display[k] == u' ' && Same(display.substr(k, kQuadSize.size()), kQuadSize)) return false;
  }

  out.clear();
  std::size_t l = 0, grown = 0, shrunk = 0;
  for (const TagMatch& image : images) {
    for (; l < links.size() && links[l].End <= image.Start; ++l) {
      grown += shown[l].Length;
      shrunk += links[l].Length();
    }
    TagMatch moved = image;
    moved.Start = moved.Start + grown - shrunk;
    moved.End = moved.End + grown - shrunk;
    out.push_back(moved);
  }
  return true;
}

std::int32_t ToIndex(std::size_t n) { return static_cast<std::int32_t>(n); }

// Walks `text` as the text generator itemizes it, for positions that never
// go back: Before(p) is the number of glyph quads made by the characters and
// tags that start before p, Placeholder(p) the quad of the image tag that
// starts exactly at p, or -1 when the generator reads no image tag there.
class QuadCounter {
 public:
  explicit QuadCounter(std::u16string_view text)
      : m_Text(text), m_Tags(text), m_NextOpen(std::min(text.find(u'<'), text.size())) {}

  std::size_t Before(std::size_t p) {
    while (m_At < p && m_At < m_Text.size()) {
      // Only a "<" can start a tag: the units up to the next one are a quad
      // each. The next "<" is remembered, so the text is searched once.
      if (m_NextOpen < m_At) m_NextOpen = std::min(m_Text.find(u'<', m_At), m_Text.size());
      const std::size_t open = std::min(m_NextOpen, p);
      m_Quads += open - m_At;
      m_At = open;
      if (m_At >= p || m_At >= m_Text.size()) break;
      const TextTag tag = m_Tags.At(m_At);
      if (tag.Kind == TextTagKind::None) {
        ++m_Quads;
        ++m_At;
      } else {
        m_Quads += tag.Kind == TextTagKind::Quad;
        m_At += tag.Length;
      }
    }
    return m_Quads;
  }

  std::int64_t Placeholder(std::size_t p) {
    const std::size_t before = Before(p);
    if (m_At != p || m_Tags.At(p).Kind != TextTagKind::Quad) return -1;
    return static_cast<std::int64_t>(before);
  }

 private:
  std::u16string_view m_Text;
  TextTagReader m_Tags;
  std::size_t m_NextOpen;  // the first "<" at or after where it was last looked for (size: none)
  std::size_t m_At = 0, m_Quads = 0;
};

// An image tag's size: a decimal number with a full stop, nothing else.
float ReadImageSize(const TagMatch& match) {
  const std::u16string_view digits = match.Group(2);
  std::string ascii(digits.begin(), digits.end());  // the pattern admits only ASCII here
  float value = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  const bool huge = ec == std::errc::result_out_of_range && end == ascii.data() + ascii.size();
  if (!huge && (ec != std::errc() || end != ascii.data() + ascii.size()))
    throw std::invalid_argument("ChatText: image size \"" + ascii + "\" is not a decimal number in \"" +
                                Utf16ToUtf8(match.Group(0)) + "\"");
  // Digits alone give no NaN and no sign, but they can give any size.
  if (huge || !(value >= 0 && value <= ChatMarkup::kMaxImageSize))
    throw std::invalid_argument("ChatText: image size \"" + ascii.substr(0, 40) + (ascii.size() > 40 ? "..." : "") +
                                "\" is above the limit of " + std::to_string(static_cast<int>(ChatMarkup::kMaxImageSize)) +
                                " units");
  return value;
}

}  // namespace

const TagRegex& ChatMarkup::HrefRegex() {
  static const TagRegex regex(u"<href data=([^>\\n]+) (/>)");
  return regex;
}

const TagRegex& ChatMarkup::QuadRegex() {
  static const TagRegex regex(u"<quad name=(.+?) size=(\\d*\\.?\\d+%?) width=(\\d*\\.?\\d+%?) />");
  return regex;
}

std::optional<std::u16string_view> ChatMarkup::ReadAttribute(std::u16string_view data, std::u16string_view attr) {
  const std::size_t at = Find(data, attr);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::size_t p = at + attr.size() + 1;  // skips the "=" (or whatever follows the key)
  if (p > data.size()) return std::nullopt;
  std::size_t e = Find(data, u' ', p);
  if (e == std::u16string_view::npos) e = Find(data, u'"', p);
  if (e == std::u16string_view::npos) return std::nullopt;
  return data.substr(p, e - p);
}

std::u16string_view ChatMarkup::FirstLinkData(std::u16string_view text) {
  if (auto match = HrefRegex().Find(text)) return match->Group(1);
  return {};
}

ChatMarkup::LinkText ChatMarkup::ReadLinkText(std::u16string_view data) {
  return {ReadAttribute(data, u"name").value_or(u""), ReadAttribute(data, u"color")};
}

std::vector<ChatMarkup::Diagnostic> ChatMarkup::Diagnose(std::u16string_view source) {
  using Kind = Diagnostic::Kind;
  std::vector<Diagnostic> out;
  auto quoted = [](std::u16string_view text) {
    constexpr std::size_t kShown = 40;
    std::string utf8 = Utf16ToUtf8(text.substr(0, kShown));
    return "\"" + utf8 + (text.size() > kShown ? "...\"" : "\"");
  };
  if (source.size() > kMaxLength) {
    out.push_back({Kind::OverLimit, 0,
                   "the text is " + std::to_string(source.size()) + " code units long; the limit is " +
                       std::to_string(kMaxLength) + ": it is refused"});
    return out;
  }
  std::vector<TagMatch> links, images;
  try {
    HrefRegex().MatchesInto(source, links);
    QuadRegex().MatchesInto(source, images);
  } catch (const std::runtime_error& e) {
    out.push_back({Kind::OverLimit, 0, std::string(e.what()) + ": the text is refused"});
    return out;
  }

  // Tag starts that no match covers. Matches of one pattern do not overlap,
  // and each list is in order, so one cursor per list finds the cover.
  auto leftAsText = [&](std::u16string_view start, const std::vector<TagMatch>& own, const std::vector<TagMatch>& other,
                        const char* grammar) {
    std::size_t a = 0, b = 0;
    for (std::size_t p = source.find(start); p != std::u16string_view::npos; p = source.find(start, p + 1)) {
      while (a < own.size() && own[a].End <= p) ++a;
      while (b < other.size() && other[b].End <= p) ++b;
      const bool covered = (a < own.size() && own[a].Start <= p) || (b < other.size() && other[b].Start <= p);
      if (covered) continue;
      // The excerpt runs to the tag's ">" when one is near.
      std::u16string_view excerpt = source.substr(p, 41);
      if (const std::size_t gt = excerpt.find(u'>'); gt != std::u16string_view::npos) excerpt = excerpt.substr(0, gt + 1);
      out.push_back({Kind::TagLeftAsText, p, quoted(excerpt) + " is left as text: " + grammar});
    }
  };
  leftAsText(u"<href", links, images, "a link is written <href data=DATA /> with no \">\" or line feed in DATA");
  leftAsText(u"<quad", images, links,
             "an image is written <quad name=N size=S width=W /> with S and W decimal numbers");

  if (links.size() > kMaxLinks)
    out.push_back({Kind::OverLimit, links[kMaxLinks].Start,
                   "the text holds " + std::to_string(links.size()) + " links; the limit is " +
                       std::to_string(kMaxLinks) + ": it is refused"});
  for (const TagMatch& m : links) {
    const std::u16string_view data = m.Group(1);
    const auto name = ReadAttribute(data, u"name");
    if (!name || name->empty())
      out.push_back({Kind::LinkWithoutName, m.Start,
                     "the link " + quoted(m.Group(0)) +
                         (name ? " has an empty name" : " has no readable name (name=VALUE followed by a space or a quote)") +
                         ": nothing shows and nothing can be clicked"});
    if (Find(data, u"color") == std::u16string_view::npos) continue;
    const auto color = ReadAttribute(data, u"color");
    if (!color) {
      out.push_back({Kind::UnreadableColour, m.Start,
                     "the colour of the link " + quoted(m.Group(0)) +
                         " cannot be read (the last item of unquoted data has nothing after it): the name shows uncoloured"});
      continue;
    }
    std::u16string_view value = *color;
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    if (!TextTagReader::ParseColor(value))
      out.push_back({Kind::UnreadableColour, m.Start,
                     "the link " + quoted(m.Group(0)) + " has the colour " + quoted(*color) +
                         ", which is no colour (#RRGGBB, #RRGGBBAA or a name): the name keeps the text's colour"});
  }

  if (images.size() > kMaxImages)
    out.push_back({Kind::OverLimit, images[kMaxImages].Start,
                   "the text holds " + std::to_string(images.size()) + " image tags; the limit is " +
                       std::to_string(kMaxImages) + ": it is refused"});
  for (const TagMatch& m : images) {
    try {
      (void)ReadImageSize(m);
    } catch (const std::invalid_argument& e) {
      out.push_back({Kind::BadImageSize, m.Start, std::string(e.what()) + ": the text is refused"});
    }
  }

  // Colour tags the sender wrote, outside the tags above, as the generator
  // reads them; and image tags it reads as text.
  TextTagReader tags(source);
  std::size_t l = 0, k = 0;
  for (std::size_t i = 0; i < source.size();) {
    while (l < links.size() && links[l].End <= i) ++l;
    while (k < images.size() && images[k].End <= i) ++k;
    if (l < links.size() && links[l].Start <= i) {
      i = links[l].End;
      continue;
    }
    if (k < images.size() && images[k].Start == i) {
      i = images[k].End;
      continue;
    }
    const TextTag tag = tags.At(i);
    if (tag.Kind == TextTagKind::ColorOpen) {
      std::u16string_view value = tag.Value;
      if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
      if (!TextTagReader::ParseColor(value))
        out.push_back({Kind::UnreadableColour, i,
                       "the colour tag " + quoted(source.substr(i, tag.Length)) +
                           " names no colour (#RRGGBB, #RRGGBBAA or a name): the text after it keeps its colour"});
    }
    i += tag.Kind == TextTagKind::None ? 1 : tag.Length;
  }
  // Images without a placeholder, as the reader itself finds them (in the
  // display text; its k-th image is the source's k-th but for texts where a
  // link's name completes or breaks an image tag).
  try {
    const Result read = ChatMarkup(FastPaths::Plain()).Parse(source);
    for (std::size_t i = 0; i < read.Images.size(); ++i)
      if (read.Images[i].m_iEndIndex < 0)
        out.push_back({Kind::NoPlaceholder, i < images.size() ? images[i].Start : 0,
                       "the image tag " + quoted(i < images.size() ? images[i].Group(0) : std::u16string_view(read.Images[i].Name)) +
                           " is laid out as text (a \">\" in its name, or a colour tag around it): the image has no place"});
  } catch (const std::exception&) {
    // Refused: the reason is among the findings above.
  }
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) { return a.Position < b.Position; });
  return out;
}

std::u16string ChatMarkup::Escape(std::u16string_view text) {
  // An empty colour value is no colour, so the glyph keeps the one around it.
  constexpr std::u16string_view kEscapedOpen = u"<color=><</color>";
  std::size_t opens = 0;
  for (const char16_t c : text) opens += c == u'<';
  std::u16string out;
  out.reserve(text.size() + opens * (kEscapedOpen.size() - 1));
  for (const char16_t c : text) {
    if (c == u'<') out.append(kEscapedOpen);
    else out.push_back(c);
  }
  return out;
}

std::u16string ChatMarkup::ClearLinks(std::u16string_view text) {
  std::u16string out;
  ReplaceTags(text, HrefRegex().Matches(text), out, [](std::u16string& o, const TagMatch& m) {
    o.append(ReadAttribute(m.Group(1), u"name").value_or(u""));
  });
  return out;
}

std::u16string ChatMarkup::ClearImages(std::u16string_view text) {
  std::u16string out;
  ReplaceTags(text, QuadRegex().Matches(text), out, [](std::u16string& o, const TagMatch&) { o.push_back(u'P'); });
  return out;
}

ChatMarkup::Result ChatMarkup::Parse(std::u16string_view source) {
  Result r;
  Parse(source, r);
  return r;
}

void ChatMarkup::Parse(std::u16string_view source, Result& out) {
  if (source.size() > kMaxLength)
    throw std::length_error("ChatText: the text is " + std::to_string(source.size()) +
                            " code units long; the limit is " + std::to_string(kMaxLength));
  Result& next = m_Next;
  // Indices are measured on the text with each image as one character, as
  // the mesh has one quad per image.
  QuadRegex().MatchesInto(source, m_SourceImages);
  ReplaceTags(source, m_SourceImages, m_Collapsed, [](std::u16string& o, const TagMatch&) { o.push_back(u'P'); });
  HrefRegex().MatchesInto(source, m_SourceLinks);
  if (m_Fast.LinksPastImages && LinksSurviveCollapse(source, m_Collapsed, m_SourceImages, m_SourceLinks))
    ShiftPastImages(m_SourceLinks, m_SourceImages, m_IndexLinks);
  else
    HrefRegex().MatchesInto(m_Collapsed, m_IndexLinks);

  if (m_IndexLinks.size() > kMaxLinks)
    throw std::length_error("ChatText: the text holds " + std::to_string(m_IndexLinks.size()) +
                            " links; the limit is " + std::to_string(kMaxLinks));

  // Index pass, over the collapsed text: it also writes the display text
  // that text stands for (m_IndexDisplay), where the names' glyphs are
  // counted. The records are rewritten in place, so that their data keep
  // their storage from parse to parse.
  std::size_t prev = 0;
  m_Reads.clear();
  m_NameBounds.clear();
  m_IndexDisplay.clear();
  next.Links.resize(m_IndexLinks.size());
  for (std::size_t i = 0; i < m_IndexLinks.size(); ++i) {
    const TagMatch& m = m_IndexLinks[i];
    Link& info = next.Links[i];
    info.m_kData.assign(m.Group(1));
    m_IndexDisplay.append(std::u16string_view(m_Collapsed).substr(prev, m.Start - prev));
    const LinkText link = ReadLinkText(m.Group(1));
    m_Reads.push_back({m.Group(1), link});
    if (link.Color) m_IndexDisplay.append(kColorOpen).append(*link.Color).push_back(u'>');
    // Rich indices count every character of the display text, images as one.
    info.m_iRichStartIndex = ToIndex(4 * m_IndexDisplay.size());
    info.m_iRickEndIndex = info.m_iRichStartIndex + ToIndex(4 * link.Name.size()) - 1;
    m_NameBounds.push_back(m_IndexDisplay.size());
    m_IndexDisplay.append(link.Name);
    m_NameBounds.push_back(m_IndexDisplay.size());
    if (link.Color) m_IndexDisplay.append(kColorClose);
    prev = m.End;
  }
  // Plain indices count glyphs as the generator makes them: no quad for any
  // colour tag, inserted or written by the sender, one for an image.
  QuadCounter names(m_IndexDisplay);
  for (std::size_t i = 0; i < next.Links.size(); ++i) {
    next.Links[i].m_iStartIndex = ToIndex(4 * names.Before(m_NameBounds[2 * i]));
    next.Links[i].m_iEndIndex = ToIndex(4 * names.Before(m_NameBounds[2 * i + 1])) - 1;
  }

  // Text pass over the source itself, image tags intact. Names and colours
  // are read once for the links both passes share.
  std::size_t k = 0;
  m_Shown.clear();
  ReplaceTags(source, m_SourceLinks, next.Display, [this, &k](std::u16string& o, const TagMatch& m) {
    const std::size_t i = k++;
    const std::size_t start = o.size();
    const LinkText link = i < m_Reads.size() && Same(m_Reads[i].Data, m.Group(1)) ? m_Reads[i].Text
                                                                                : ReadLinkText(m.Group(1));
    if (link.Color) {
      o.append(kColorOpen).append(*link.Color).push_back(u'>');
      o.append(link.Name);
      o.append(kColorClose);
    } else {
      o.append(link.Name);
    }
    m_Shown.push_back({start, o.size() - start});
  });
  const std::u16string_view display = next.Display;

  if (!m_Fast.ImagesPastLinks ||
      !ImagesSurviveLinkText(source, display, m_SourceImages, m_SourceLinks, m_Shown, m_DisplayImages))
    QuadRegex().MatchesInto(display, m_DisplayImages);
  if (m_DisplayImages.size() > kMaxImages)
    throw std::length_error("ChatText: the text holds " + std::to_string(m_DisplayImages.size()) +
                            " image tags; the limit is " + std::to_string(kMaxImages));
  next.Images.resize(m_DisplayImages.size());
  QuadCounter placeholders(display);
  for (std::size_t i = 0; i < m_DisplayImages.size(); ++i) {
    const TagMatch& m = m_DisplayImages[i];
    Image& image = next.Images[i];
    image.Size = ReadImageSize(m);
    image.Name.assign(m.Group(1));
    image.m_iRichEndIndex = ToIndex(4 * m.Start + 3);
    // The placeholder is the quad the generator makes at the tag; a tag it
    // does not read as one (swallowed by a colour tag, or a name holding a
    // ">") has none, and its image stays where it was.
    const std::int64_t quad = placeholders.Placeholder(m.Start);
    image.m_iEndIndex = quad < 0 ? -1 : static_cast<std::int32_t>(4 * quad + 3);
  }
  std::swap(out, next);
}
