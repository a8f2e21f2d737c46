#include "richtext/chat_text.h"

#include <algorithm>
#include <charconv>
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

// `text` with each match of `regex` replaced by what `replace` appends,
// built in the shared builder.
template <class Replace>
std::u16string ReplaceTags(std::u16string_view text, const TagRegex& regex, Replace replace) {
  std::u16string& builder = TextBuilder();
  builder.clear();
  std::size_t prev = 0;
  for (const TagMatch& m : regex.Matches(text)) {
    builder.append(text.substr(prev, m.Start - prev));
    replace(builder, m);
    prev = m.End;
  }
  builder.append(text.substr(prev));
  return builder;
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
  const std::size_t at = data.find(attr);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::size_t p = at + attr.size() + 1;  // skips the "=" (or whatever follows the key)
  if (p > data.size()) return std::nullopt;
  std::size_t e = data.find(u' ', p);
  if (e == std::u16string_view::npos) e = data.find(u'"', p);
  if (e == std::u16string_view::npos) return std::nullopt;
  return data.substr(p, e - p);
}

ChatText::LinkText ChatText::ReadLinkText(std::u16string_view data) {
  return {ReadAttribute(data, u"name").value_or(u""), ReadAttribute(data, u"color")};
}

std::u16string ChatText::ClearQualOutputText(std::u16string_view outputText) {
  return ReplaceTags(outputText, s_QuadRegex(), [](std::u16string& out, const TagMatch&) { out.push_back(u'P'); });
}

std::u16string ChatText::ClearHreOutputText(std::u16string_view outputText) {
  return ReplaceTags(outputText, s_HrefRegex(), [](std::u16string& out, const TagMatch& m) {
    out.append(ReadAttribute(m.Group(1), u"name").value_or(u""));
  });
}

std::u16string ChatText::GetHreOutputText(std::u16string_view outputText) {
  m_HrefInfos.clear();
  // Indices are measured on the text with each image as one character, as
  // the mesh has one quad per image.
  const std::u16string collapsed = ClearQualOutputText(outputText);
  std::size_t shown = 0;     // display text measured so far
  std::size_t tagChars = 0;  // inserted colour tags' characters so far
  std::size_t prev = 0;
  for (const TagMatch& m : s_HrefRegex().Matches(collapsed)) {
    HyperlinkInfo info(m);
    shown += m.Start - prev;
    info.m_iStartIndex = ToIndex(4 * (shown - tagChars));
    const LinkText link = ReadLinkText(info.m_kData);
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
    m_HrefInfos.push_back(std::move(info));
    prev = m.End;
  }

  return ReplaceTags(outputText, s_HrefRegex(), [](std::u16string& out, const TagMatch& m) {
    const LinkText link = ReadLinkText(m.Group(1));
    if (link.Color) {
      out.append(kColorOpen).append(*link.Color).push_back(u'>');
      out.append(link.Name).append(kColorClose);
    } else {
      out.append(link.Name);
    }
  });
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
  try {
    m_kSourceText = std::move(value);
    m_kHreOutputText = GetHreOutputText(m_kSourceText);
    UpdateQuadImage();
  } catch (...) {
    swapWithPrevious();
    throw;
  }
  Text::SetText(m_kHreOutputText);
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
  const std::vector<TagMatch> matches = s_QuadRegex().Matches(m_kHreOutputText);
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

    const std::string name = Utf16ToUtf8(m.Group(1));
    const float size = sizes[m_ImagesVertexIndex.size() - 1];
    const std::shared_ptr<Image>& image = m_ImagesPool[m_ImagesVertexIndex.size() - 1];
    SceneObject& object = image->Object();
    object.HideFlags = 0;
    object.HideFlags = kHideInHierarchy;
    const auto& sprite = image->GetSprite();
    if ((!sprite || sprite->Name != name) && onGetSprite) image->SetSprite(onGetSprite(name));
    if (auto rect = image->GetRectTransform()) rect->SetSizeDelta({size, size});
    image->SetEnabled(true);
  }

  // Each earlier image stands as one character in the mesh, and links as
  // their bare names.
  const std::u16string plain = ClearHreOutputText(m_kSourceText);
  std::size_t collapsed = 0;  // characters the earlier images lost
  std::size_t k = 0;
  for (const TagMatch& m : s_QuadRegex().Matches(plain)) {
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
