#include "richtext/chat_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "core/log.h"
#include "core/utf.h"
#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/camera.h"

SHELL_REGISTER_COMPONENT(ChatText);

namespace {

// SceneObject::HideFlags bit: kept out of the scene hierarchy's listing.
constexpr std::uint32_t kHideInHierarchy = 1u;

constexpr std::u16string_view kColorOpen = u"<color=";
constexpr std::u16string_view kColorClose = u"</color>";

// One builder for every ChatText: its capacity survives from build to build.
std::u16string& TextBuilder() {
  static std::u16string builder;
  return builder;
}

// `text` with each of `matches` (found in `text`) replaced by what `replace`
// appends, built in the shared builder.
template <class Replace>
std::u16string ReplaceTags(std::u16string_view text, const std::vector<TagMatch>& matches, Replace replace) {
  std::u16string& builder = TextBuilder();
  builder.clear();
  std::size_t prev = 0;
  for (const TagMatch& m : matches) {
    builder.append(text.substr(prev, m.Start - prev));
    replace(builder, m);
    prev = m.End;
  }
  builder.append(text.substr(prev));
  return builder;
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

// A colour tag the text pass inserted: its position in the display text and length.
struct Wrapper {
  std::size_t Start, Length;
};

constexpr std::u16string_view kQuadStart = u"<quad name=";
constexpr std::u16string_view kQuadSize = u" size=";

bool IsColourTag(std::u16string_view tag) {
  if (Same(tag, kColorClose)) return true;
  if (tag.size() <= kColorOpen.size() || !Same(tag.substr(0, kColorOpen.size()), kColorOpen) || tag.back() != u'>')
    return false;
  for (const char16_t c : tag)
    if (c == u' ') return false;
  return true;
}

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

// The image tags of `plain` found from those of `display` when `plain` is
// `display` without the colour tags `wrappers`; false when that does not
// hold or removing them may change the tags. A colour tag has no space,
// starts with "<c" or "</" and ends in a ">" without " /" before it, so no
// image tag's start ("<quad name=") or tail (" size=N width=N />") overlaps
// one; what removing them can change is a tag holding one, or a start or
// tail formed across the place where one was.
bool ImagesSurviveUnwrapping(std::u16string_view display, std::u16string_view plain, const std::vector<TagMatch>& images,
                             const std::vector<Wrapper>& wrappers, std::vector<TagMatch>& out) {
  std::size_t prev = 0, at = 0;
  for (const Wrapper& w : wrappers) {
    if (w.Start < prev || w.Start + w.Length > display.size() || !IsColourTag(display.substr(w.Start, w.Length)))
      return false;
    const std::size_t n = w.Start - prev;
    if (at + n > plain.size() || !Same(plain.substr(at, n), display.substr(prev, n))) return false;
    at += n;
    prev = w.Start + w.Length;
    // `at` is where the colour tag was: no start or tail may run across it.
    for (std::size_t k = at > kQuadStart.size() - 1 ? at - (kQuadStart.size() - 1) : 0; k < at; ++k)
      if (plain[k] == u'<' && Same(plain.substr(k, kQuadStart.size()), kQuadStart)) return false;
    for (std::size_t k = at; k-- > 0 && InImageTail(plain[k]);)
      if (Same(plain.substr(k, kQuadSize.size()), kQuadSize)) return false;
  }
  if (!Same(plain.substr(at), display.substr(prev))) return false;

  out.clear();
  std::size_t j = 0, removed = 0;
  for (const TagMatch& image : images) {
    for (; j < wrappers.size() && wrappers[j].Start < image.End; ++j) {
      if (wrappers[j].Start + wrappers[j].Length > image.Start) return false;  // the tag holds a colour tag
      removed += wrappers[j].Length;
    }
    TagMatch moved = image;
    moved.Start -= removed;
    moved.End -= removed;
    out.push_back(moved);
  }
  return true;
}

bool IsViewOf(std::u16string_view view, const std::u16string& text) {
  return view.data() == text.data() && view.size() == text.size();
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

// An image tag's size: a decimal number with a full stop, nothing else.
float ReadImageSize(const TagMatch& match) {
  const std::u16string_view digits = match.Group(2);
  std::string ascii(digits.begin(), digits.end());  // the pattern admits only ASCII here
  float value = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ec != std::errc() || end != ascii.data() + ascii.size())
    throw std::invalid_argument("ChatText: image size \"" + ascii + "\" is not a decimal number in \"" +
                                Utf16ToUtf8(match.Group(0)) + "\"");
  return value;
}

// Whether the UTF-8 `utf8` spells `name`, converting only a name beyond ASCII.
bool SpellsName(const std::string& utf8, std::u16string_view name) {
  for (const char16_t c : name)
    if (c >= 0x80) return utf8 == Utf16ToUtf8(name);
  if (utf8.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (static_cast<unsigned char>(utf8[i]) != name[i]) return false;
  return true;
}

}  // namespace

const TagRegex& ChatText::s_HrefRegex() {
  static const TagRegex regex(u"<href data=([^>\\n]+) (/>)");
  return regex;
}

const TagRegex& ChatText::s_QuadRegex() {
  static const TagRegex regex(u"<quad name=(.+?) size=(\\d*\\.?\\d+%?) width=(\\d*\\.?\\d+%?) />");
  return regex;
}

ChatText::HyperlinkInfo::HyperlinkInfo(const TagMatch& match) : m_kData(match.Group(1)) {}

ChatText::HyperlinkInfo::HyperlinkInfo(std::u16string_view data) {
  if (auto match = s_HrefRegex().Find(data)) m_kData = match->Group(1);
}

std::optional<std::u16string> ChatText::HyperlinkInfo::GetHrefAttribute(std::u16string_view attr) const {
  if (auto value = ReadAttribute(m_kData, attr)) return std::u16string(*value);
  return std::nullopt;
}

// Compiling the patterns here makes a bad pattern fail at the first construction.
ChatText::ChatText() {
  (void)s_HrefRegex();
  (void)s_QuadRegex();
}

// The link records' reading, on the data itself: the passes that keep no
// record need not make one.
std::optional<std::u16string_view> ChatText::ReadAttribute(std::u16string_view data, std::u16string_view attr) {
  const std::size_t at = Find(data, attr);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::size_t p = at + attr.size() + 1;  // skips the "=" (or whatever follows the key)
  if (p > data.size()) return std::nullopt;
  std::size_t e = Find(data, u' ', p);
  if (e == std::u16string_view::npos) e = Find(data, u'"', p);
  if (e == std::u16string_view::npos) return std::nullopt;
  return data.substr(p, e - p);
}

ChatText::LinkText ChatText::ReadLinkText(std::u16string_view data) {
  return {ReadAttribute(data, u"name").value_or(u""), ReadAttribute(data, u"color")};
}

// Lists every build reuses, shared like the builder: a set allocates no
// match lists once they have grown.
struct ChatText::Scratch {
  std::vector<TagMatch> matches;      // one search's matches, used at once
  std::vector<TagMatch> images;       // the image tags ClearQualOutputText replaced...
  std::u16string_view imagedText;     // ...in this text
  std::vector<TagMatch> textLinks;    // the link tags of a text that is not the source being set
  std::vector<TagMatch> sourceLinks;  // the link tags of the text being set...
  std::u16string_view linkedText;     // ...found in this text (m_kSourceText); null when none
  struct Read {
    std::u16string_view data;
    LinkText link;
  };
  std::vector<Read> reads;  // the index pass's names and colours, for the text pass
  std::vector<Wrapper> wrappers;  // the colour tags the last text pass inserted
  std::vector<Wrapper> shown;     // what it put in place of each link
};

ChatText::Scratch& ChatText::Shared() {
  static Scratch scratch;
  return scratch;
}

const std::vector<TagMatch>& ChatText::SourceLinks(std::u16string_view text) {
  Scratch& scratch = Shared();
  if (scratch.linkedText.data() == text.data() && scratch.linkedText.size() == text.size() && text.data() != nullptr)
    return scratch.sourceLinks;
  s_HrefRegex().MatchesInto(text, scratch.matches);
  return scratch.matches;
}

std::u16string ChatText::ClearQualOutputText(std::u16string_view outputText) {
  Scratch& scratch = Shared();
  s_QuadRegex().MatchesInto(outputText, scratch.images);
  scratch.imagedText = outputText;
  return ReplaceTags(outputText, scratch.images, [](std::u16string& out, const TagMatch&) { out.push_back(u'P'); });
}

std::u16string ChatText::ClearHreOutputText(std::u16string_view outputText) {
  return ReplaceTags(outputText, SourceLinks(outputText), [](std::u16string& out, const TagMatch& m) {
    out.append(ReadAttribute(m.Group(1), u"name").value_or(u""));
  });
}

std::u16string ChatText::GetHreOutputText(std::u16string_view outputText) {
  Scratch& scratch = Shared();
  scratch.imagedText = {};
  // Indices are measured on the text with each image as one character, as
  // the mesh has one quad per image.
  const std::u16string collapsed = ClearQualOutputText(outputText);
  // The text pass's links, found first: the index pass's are mostly the same.
  const bool source = m_Setting && outputText.data() == m_kSourceText.data() && outputText.size() == m_kSourceText.size();
  std::vector<TagMatch>& links = source ? scratch.sourceLinks : scratch.textLinks;
  s_HrefRegex().MatchesInto(outputText, links);
  if (source) scratch.linkedText = outputText;
  std::vector<TagMatch>& indexLinks = scratch.matches;
  if (scratch.imagedText.data() == outputText.data() && scratch.imagedText.size() == outputText.size() &&
      LinksSurviveCollapse(outputText, collapsed, scratch.images, links))
    ShiftPastImages(links, scratch.images, indexLinks);
  else
    s_HrefRegex().MatchesInto(collapsed, indexLinks);

  std::size_t shown = 0;     // display text measured so far
  std::size_t tagChars = 0;  // inserted colour tags' characters so far
  std::size_t prev = 0;
  scratch.reads.clear();
  scratch.wrappers.clear();
  // The records are rewritten in place, so that their data and boxes keep
  // their storage from set to set.
  std::size_t count = 0;
  for (const TagMatch& m : indexLinks) {
    const bool fresh = count == m_HrefInfos.size();
    HyperlinkInfo& info = fresh ? m_HrefInfos.emplace_back(m) : m_HrefInfos[count];
    if (!fresh) {
      info.m_kData.assign(m.Group(1));
      info.boxes.clear();
    }
    ++count;
    shown += m.Start - prev;
    info.m_iStartIndex = ToIndex(4 * (shown - tagChars));
    const LinkText link = ReadLinkText(m.Group(1));
    scratch.reads.push_back({m.Group(1), link});
    if (link.Color) {
      const std::size_t open = kColorOpen.size() + link.Color->size() + 1;
      info.m_iRichStartIndex = ToIndex(4 * (shown + open));
      shown += open + link.Name.size() + kColorClose.size();
      tagChars += open + kColorClose.size();
    } else {
      info.m_iRichStartIndex = ToIndex(4 * shown);
      shown += link.Name.size();
    }
    info.m_iEndIndex = info.m_iStartIndex + ToIndex(4 * link.Name.size()) - 1;
    info.m_iRickEndIndex = info.m_iRichStartIndex + ToIndex(4 * link.Name.size()) - 1;
    prev = m.End;
  }
  m_HrefInfos.erase(m_HrefInfos.begin() + static_cast<std::ptrdiff_t>(count), m_HrefInfos.end());

  // Names and colours are read once for the links both passes share.
  std::size_t k = 0;
  scratch.shown.clear();
  std::u16string display = ReplaceTags(outputText, links, [&scratch, &k](std::u16string& out, const TagMatch& m) {
    const std::size_t i = k++;
    const std::size_t start = out.size();
    const LinkText link = i < scratch.reads.size() && Same(scratch.reads[i].data, m.Group(1)) ? scratch.reads[i].link
                                                                                         : ReadLinkText(m.Group(1));
    if (link.Color) {
      const std::size_t open = out.size();
      out.append(kColorOpen).append(*link.Color).push_back(u'>');
      scratch.wrappers.push_back({open, out.size() - open});
      out.append(link.Name);
      scratch.wrappers.push_back({out.size(), kColorClose.size()});
      out.append(kColorClose);
    } else {
      out.append(link.Name);
    }
    scratch.shown.push_back({start, out.size() - start});
  });
  return display;
}

void ChatText::SetText(std::u16string value) {
  // A set that fails keeps the records of the text still shown, so that a
  // click on it never reports a link of the text that was refused.
  // Swapped, not copied: the lists keep their capacity from set to set.
  auto swapWithPrevious = [this] {
    std::swap(m_kSourceText, m_Previous.SourceText);
    std::swap(m_kHreOutputText, m_Previous.OutputText);
    std::swap(m_HrefInfos, m_Previous.HrefInfos);
    std::swap(m_ImagesVertexIndex, m_Previous.Images);
  };
  swapWithPrevious();
  // The source's link matches, found by the text pass, serve the image
  // update's ClearHreOutputText; they are views into m_kSourceText, so they
  // are forgotten before it changes again.
  auto forgetLinks = [this] {
    Shared().linkedText = {};
    Shared().imagedText = {};
    m_Setting = false;
  };
  forgetLinks();
  m_Setting = true;
  try {
    m_kSourceText = std::move(value);
    m_kHreOutputText = GetHreOutputText(m_kSourceText);
    UpdateQuadImage();
  } catch (...) {
    forgetLinks();
    swapWithPrevious();
    throw;
  }
  forgetLinks();
  SetShownText(m_kHreOutputText);
  if (m_kTargetWidth != 0) {
    if (auto rect = RectTrans()) {
      const float preferred = PreferredWidth();
      const float width = preferred < m_kTargetWidth ? preferred : m_kTargetWidth;
      rect->SetSizeDelta({width, rect->SizeDelta().y});
    }
  }
  SetAllDirty();
}

void ChatText::SetImageOffset(float offset) {
  if (offset == m_kImageOffest) return;
  m_kImageOffest = offset;
  SetVerticesDirty();
}

std::shared_ptr<RectTransform> ChatText::RectTrans() {
  auto rect = rectTrans.lock();
  if (!rect || !rect->IsAlive()) {
    rect = GetRectTransform();
    rectTrans = rect;
  }
  return rect;
}

std::shared_ptr<Image> ChatText::CreatePoolImage() {
  auto image = Image::CreateDefault("ChatImage");
  SceneObject& object = image->Object();
  object.Layer = Object().Layer;
  if (image->GetComponent<RectTransform>()) {
    object.SetParent(ObjectPtr());
    object.SetLocalPosition({0, 0, 0});
    object.SetLocalEulerAngles({0, 0, 0});
    object.SetLocalScale({1, 1, 1});
  }
  image->SetRaycastTarget(false);
  return image;
}

void ChatText::UpdateQuadImage() {
  std::vector<TagMatch>& matches = m_ImageMatches;  // not shared: onGetSprite may set another ChatText's text
  const Scratch& scratch = Shared();
  if (!m_Setting || !IsViewOf(scratch.imagedText, m_kSourceText) || !IsViewOf(scratch.linkedText, m_kSourceText) ||
      !ImagesSurviveLinkText(m_kSourceText, m_kHreOutputText, scratch.images, scratch.sourceLinks, scratch.shown, matches))
    s_QuadRegex().MatchesInto(m_kHreOutputText, matches);
  // Every size is read before anything changes, so that a bad one leaves the
  // image objects as they were.
  std::vector<float>& sizes = m_ImageSizes;
  sizes.clear();
  for (const TagMatch& m : matches) sizes.push_back(ReadImageSize(m));

  if (auto rect = RectTrans()) rect->SetPivot({0.5f, 0.5f});
  m_ImagesVertexIndex.clear();
  for (const TagMatch& m : matches) {
    ImagelinkInfo record;
    record.m_iRichEndIndex = ToIndex(4 * m.Start + 3);
    m_ImagesVertexIndex.push_back(record);

    std::erase_if(m_ImagesPool, [](const std::shared_ptr<Image>& image) { return !image || !image->IsAlive(); });
    if (m_ImagesPool.empty())
      for (const auto& child : Object().Children())
        for (auto& image : child->GetComponentsInChildren<Image>()) m_ImagesPool.push_back(std::move(image));
    if (m_ImagesPool.size() < m_ImagesVertexIndex.size()) m_ImagesPool.push_back(CreatePoolImage());

    const float size = sizes[m_ImagesVertexIndex.size() - 1];
    const std::shared_ptr<Image>& image = m_ImagesPool[m_ImagesVertexIndex.size() - 1];
    SceneObject& object = image->Object();
    object.HideFlags = 0;
    object.HideFlags = kHideInHierarchy;
    const auto& sprite = image->GetSprite();
    if ((!sprite || !SpellsName(sprite->Name, m.Group(1))) && onGetSprite)
      image->SetSprite(onGetSprite(Utf16ToUtf8(m.Group(1))));
    if (auto rect = image->GetRectTransform()) rect->SetSizeDelta({size, size});
    image->SetEnabled(true);
  }

  // Each earlier image stands as one character in the mesh, and links as
  // their bare names.
  const std::u16string plain = ClearHreOutputText(m_kSourceText);
  std::size_t collapsed = 0;  // characters the earlier images lost
  std::size_t k = 0;
  std::vector<TagMatch>& plainImages = Shared().matches;
  if (!ImagesSurviveUnwrapping(m_kHreOutputText, plain, m_ImageMatches, Shared().wrappers, plainImages))
    s_QuadRegex().MatchesInto(plain, plainImages);
  for (const TagMatch& m : plainImages) {
    if (k < m_ImagesVertexIndex.size()) m_ImagesVertexIndex[k].m_iEndIndex = ToIndex(4 * (m.Start - collapsed) + 3);
    collapsed += m.Length() - 1;
    ++k;
  }

  for (std::size_t i = m_ImagesVertexIndex.size(); i < m_ImagesPool.size(); ++i)
    if (m_ImagesPool[i] && m_ImagesPool[i]->IsAlive()) m_ImagesPool[i]->SetEnabled(false);
}

void ChatText::OnPopulateMesh(VertexStream& toFill) {
  Text::OnPopulateMesh(toFill);
  CalHrefBounds(toFill);
  const std::size_t count = toFill.VertexCount();
  for (std::size_t k = 0; k < m_ImagesVertexIndex.size() && k < m_ImagesPool.size(); ++k) {
    const auto& image = m_ImagesPool[k];
    if (!image || !image->IsAlive()) continue;  // destroyed elsewhere since the set
    auto rect = image->GetRectTransform();
    const auto e = static_cast<std::size_t>(m_ImagesVertexIndex[k].m_iEndIndex);
    if (!rect || m_ImagesVertexIndex[k].m_iEndIndex < 3 || e >= count) continue;
    const Vec2 size = rect->SizeDelta();
    const Vec3 corner = toFill.GetVertex(e).position;  // lower-left of the placeholder
    rect->SetAnchoredPosition({corner.x + 0.5f * size.x, corner.y + 0.5f * size.y + m_kImageOffest});
    const UiVertex first = toFill.GetVertex(e - 3);
    for (std::size_t i = e; i > e - 3; --i) toFill.SetVertex(i, first);
  }
}

void ChatText::CalHrefBounds(const VertexStream& toFill) {
  const std::vector<UiVertex>& vertices = toFill.Vertices();
  const auto count = static_cast<std::int64_t>(vertices.size());
  for (HyperlinkInfo& link : m_HrefInfos) {
    link.boxes.clear();
    std::int64_t i = link.m_iStartIndex;
    const std::int64_t end = link.m_iEndIndex;
    if (i < 0 || i >= count) continue;
    Vec2 min = vertices[static_cast<std::size_t>(i)].position.xy();
    Vec2 max = min;
    for (; i < end && i < count; ++i) {
      const Vec2 p = vertices[static_cast<std::size_t>(i)].position.xy();
      if (p.x < min.x) {  // back to the left: the link went on on a new line
        link.boxes.push_back(RectF::MinMax(min, max));
        min = max = p;
      } else {
        min = {std::min(min.x, p.x), std::min(min.y, p.y)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y)};
      }
    }
    link.boxes.push_back(RectF::MinMax(min, max));
  }
}

void ChatText::OnPointerClick(const PointerEvent& eventData) {
  Vec2 local{0, 0};
  if (auto rect = RectTrans())
    (void)ScreenPointToLocalPointInRectangle(*rect, eventData.Position, local, eventData.PressCamera.lock().get());
  for (const HyperlinkInfo& link : m_HrefInfos)
    for (const RectF& box : link.boxes)
      if (box.Contains(local)) {
        // A copy: the callback may set a new text, which drops the records.
        const HyperlinkInfo clicked = link;
        if (onHrefClick) onHrefClick(clicked);
        Log::Info(Utf16ToUtf8(clicked.m_kData));
        return;
      }
}

void ChatText::OnUpdate() {
  if (!DoRefresh) return;
  DoRefresh = false;
  if (!DevText) DevText = GetText();
  SetText(*DevText);
}

void ChatText::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Text::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("m_kTargetWidth", m_kTargetWidth);
  read.Read("m_kImageOffest", m_kImageOffest);
  read.Read("DoRefresh", DoRefresh);
  read.Read("IsRightText", IsRightText);
}
