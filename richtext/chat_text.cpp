#include "richtext/chat_text.h"

#include <algorithm>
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

const TagRegex& ChatText::s_HrefRegex() { return ChatMarkup::HrefRegex(); }

const TagRegex& ChatText::s_QuadRegex() { return ChatMarkup::QuadRegex(); }

ChatText::HyperlinkInfo::HyperlinkInfo(const TagMatch& match) : m_kData(match.Group(1)) {}

ChatText::HyperlinkInfo::HyperlinkInfo(std::u16string_view data) : m_kData(ChatMarkup::FirstLinkData(data)) {}

std::optional<std::u16string> ChatText::HyperlinkInfo::GetHrefAttribute(std::u16string_view attr) const {
  if (auto value = ChatMarkup::ReadAttribute(m_kData, attr)) return std::u16string(*value);
  return std::nullopt;
}

// Compiling the patterns here makes a bad pattern fail at the first construction.
ChatText::ChatText() {
  (void)s_HrefRegex();
  (void)s_QuadRegex();
}

std::u16string ChatText::ClearQualOutputText(std::u16string_view outputText) {
  return ChatMarkup::ClearImages(outputText);
}

std::u16string ChatText::ClearHreOutputText(std::u16string_view outputText) {
  return ChatMarkup::ClearLinks(outputText);
}

void ChatText::CopyLinks() {
  // Rewritten in place, so that their data and boxes keep their storage.
  auto& links = m_Read.Links;
  if (m_HrefInfos.size() > links.size()) m_HrefInfos.erase(m_HrefInfos.begin() + static_cast<std::ptrdiff_t>(links.size()), m_HrefInfos.end());
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (i == m_HrefInfos.size()) m_HrefInfos.emplace_back(std::u16string_view{});
    HyperlinkInfo& info = m_HrefInfos[i];
    ChatMarkup::Link& link = links[i];
    info.m_kData.swap(link.m_kData);  // m_Read's strings are scratch: the next parse rewrites them
    info.boxes.clear();
    info.m_iStartIndex = link.m_iStartIndex;
    info.m_iEndIndex = link.m_iEndIndex;
    info.m_iRichStartIndex = link.m_iRichStartIndex;
    info.m_iRickEndIndex = link.m_iRickEndIndex;
  }
}

std::u16string ChatText::GetHreOutputText(std::u16string_view outputText) {
  m_Markup.Parse(outputText, m_Read);
  CopyLinks();
  return m_Read.Display;  // a copy: UpdateQuadImage may follow, reading m_Read's images
}

void ChatText::SetText(std::u16string value) {
  // Everything the markup can refuse is found here, before anything changes.
  m_Markup.Parse(value, m_Read);
  // A set that fails later (a sprite provider that throws) keeps the
  // records of the text still shown, so that a click on it never reports a
  // link of the text that was refused. Swapped, not copied: the lists keep
  // their capacity from set to set.
  auto swapWithPrevious = [this] {
    std::swap(m_kSourceText, m_Previous.SourceText);
    std::swap(m_kHreOutputText, m_Previous.OutputText);
    std::swap(m_HrefInfos, m_Previous.HrefInfos);
    std::swap(m_ImagesVertexIndex, m_Previous.Images);
  };
  swapWithPrevious();
  try {
    m_kSourceText = std::move(value);
    m_kHreOutputText.swap(m_Read.Display);
    CopyLinks();
    UpdateQuadImage();
  } catch (...) {
    swapWithPrevious();
    throw;
  }
  SetShownText(m_kHreOutputText);
  FitWidth();
  SetAllDirty();
  m_Fitted = true;
  m_FitPending = false;
}

void ChatText::FitWidth() {
  if (m_kTargetWidth == 0) return;
  if (auto rect = RectTrans()) {
    const float preferred = PreferredWidth();
    const float width = preferred < m_kTargetWidth ? preferred : m_kTargetWidth;
    if (width != rect->SizeDelta().x) rect->SetSizeDelta({width, rect->SizeDelta().y});
  }
}

void ChatText::SetLayoutDirty() {
  Text::SetLayoutDirty();
  // The width follows the text once a set has fitted it; before that it is
  // the one the element was given.
  if (m_Fitted) m_FitPending = true;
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
  if (auto rect = RectTrans()) rect->SetPivot({0.5f, 0.5f});
  m_ImagesVertexIndex.clear();
  auto dropDestroyed = [this] {
    std::erase_if(m_ImagesPool, [](const std::shared_ptr<Image>& image) { return !image || !image->IsAlive(); });
  };
  dropDestroyed();
  // By index: onGetSprite may read another text, never this one's records.
  for (std::size_t k = 0; k < m_Read.Images.size(); ++k) {
    const ChatMarkup::Image& tag = m_Read.Images[k];
    m_ImagesVertexIndex.push_back({tag.m_iEndIndex, tag.m_iRichEndIndex});

    // Once per set, and again only if a sprite provider destroyed one of
    // the pool's images meanwhile: a sweep per image would cost the square
    // of their number.
    if (k < m_ImagesPool.size() && (!m_ImagesPool[k] || !m_ImagesPool[k]->IsAlive())) dropDestroyed();
    if (m_ImagesPool.empty())
      for (const auto& child : Object().Children())
        for (auto& image : child->GetComponentsInChildren<Image>()) m_ImagesPool.push_back(std::move(image));
    if (m_ImagesPool.size() < m_ImagesVertexIndex.size()) m_ImagesPool.push_back(CreatePoolImage());

    const std::shared_ptr<Image>& image = m_ImagesPool[k];
    SceneObject& object = image->Object();
    object.HideFlags = 0;
    object.HideFlags = kHideInHierarchy;
    const auto& sprite = image->GetSprite();
    if ((!sprite || !SpellsName(sprite->Name, tag.Name)) && onGetSprite) image->SetSprite(onGetSprite(Utf16ToUtf8(tag.Name)));
    if (auto rect = image->GetRectTransform()) rect->SetSizeDelta({tag.Size, tag.Size});
    image->SetEnabled(true);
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
  if (m_FitPending) {
    m_FitPending = false;
    FitWidth();
  }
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
