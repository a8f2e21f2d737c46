#include "module/chat_screen.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <stdexcept>

#include "bridge/android_callback_event.h"
#include "core/log.h"
#include "core/utf.h"
#include "engine/render/sprite_sheet.h"
#include "engine/render/texture2d.h"
#include "engine/render/font.h"
#include "engine/resources.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "launcher/resource_update.h"
#include "module/chat_screen_layout.h"
#include "richtext/chat_markup.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"
#include "widgets/custom_scroll_rect.h"
#include "widgets/custom_ui_grey.h"
#include "widgets/safe_area_adapter.h"
#include "widgets/variable_height_list.h"

namespace {

struct ChannelStyle {
  const char* Name;
  const char16_t* Tag;    // the prefix a message of the channel shows
  const char16_t* Label;  // the tab's caption
  const char16_t* Colour;
};
constexpr std::array<ChannelStyle, 5> kChannels{{
    {"world", u"[世界]", u"世界 World", u"#90CAF9"},
    {"guild", u"[公会]", u"公会 Guild", u"#A5D6A7"},
    {"team", u"[队伍]", u"队伍 Team", u"#FFCC80"},
    {"private", u"[私聊]", u"私聊 DM", u"#F48FB1"},
    {"system", u"[系统]", u"系统 System", u"#FFE082"},
}};
constexpr std::array<const char16_t*, 6> kNameColours{u"#FFB74D", u"#81D4FA", u"#CE93D8", u"#A5D6A7", u"#FFAB91", u"#E6EE9C"};
constexpr std::array<ColorF, 6> kAvatarColours{{{0.93f, 0.55f, 0.20f, 1},
                                                {0.20f, 0.60f, 0.86f, 1},
                                                {0.61f, 0.35f, 0.71f, 1},
                                                {0.30f, 0.69f, 0.31f, 1},
                                                {0.90f, 0.38f, 0.30f, 1},
                                                {0.62f, 0.66f, 0.22f, 1}}};

constexpr ColorF kTabColour{0.22f, 0.25f, 0.34f, 1};
constexpr ColorF kTabSelectedColour{0.95f, 0.62f, 0.20f, 1};
constexpr float kTabPitch = 160;

// Positions are in the canvas's units from the parent's lower-left corner.
// Positions from the parent's upper-left corner, y downwards: for the
// pieces of a cell, whose height follows its message.
std::shared_ptr<RectTransform> PlaceTop(SceneObject& object, RectF rect) {
  auto t = UiBuilder::Place(object, rect);
  t->SetAnchorMin({0, 1});
  t->SetAnchorMax({0, 1});
  t->SetPivot({0, 1});
  t->SetAnchoredPosition({rect.x, -rect.y});
  return t;
}

// A cell's message: its upper-left corner at (72, -26) from the cell's, under the name line, whatever its width.
constexpr float kTextTop = 26;
constexpr float kTextBottomMargin = 12;
constexpr float kTextWidth = ChatScreen::kCellSize.x - 80;
constexpr ColorF kBubbleColour{0.14f, 0.16f, 0.22f, 1};
constexpr ColorF kSendColour{0.20f, 0.66f, 0.33f, 1};
void PlaceCellText(RectTransform& rect) {
  const Vec2 size = rect.SizeDelta();
  rect.SetAnchoredPosition({72 + size.x * rect.Pivot().x, -26 - size.y * (1 - rect.Pivot().y)});
}

// The markup's emoji are drawn at kEmojiSize for the default text size;
// they grow and shrink with the text.
constexpr float kEmojiSize = 26;

std::u16string WithEmojiFor(const std::u16string& markup, int fontSize) {
  if (fontSize == ChatScreen::kDefaultFontSize) return markup;
  const auto tags = ChatMarkup::QuadRegex().Matches(markup);
  if (tags.empty()) return markup;
  const std::u16string size = Utf8ToUtf16(std::to_string(
      static_cast<int>(std::lround(kEmojiSize * static_cast<float>(fontSize) / ChatScreen::kDefaultFontSize))));
  std::u16string out;
  std::size_t prev = 0;
  for (const TagMatch& tag : tags) {
    const auto sizeAt = static_cast<std::size_t>(tag.Group(2).data() - markup.data());
    out.append(markup, prev, sizeAt - prev).append(size);
    prev = sizeAt + tag.Group(2).size();
  }
  return out.append(markup, prev);
}

std::size_t NameHash(std::u16string_view name) {
  std::size_t h = 2166136261u;
  for (char16_t c : name) h = (h ^ c) * 16777619u;
  return h;
}

std::u16string RequiredString(const SettingsReader& message, const char* key) {
  std::u16string value;
  if (!message.Read(key, value)) message.Fail(key, "a message needs this string");
  return value;
}

}  // namespace

const std::vector<std::string>& ChatScreen::Channels() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& c : kChannels) all.emplace_back(c.Name);
    return all;
  }();
  return names;
}

std::shared_ptr<ChatScreen> ChatScreen::Current() {
  auto root = SceneObject::Find(kRootName);
  return root ? root->GetComponent<ChatScreen>() : nullptr;
}

std::shared_ptr<ChatScreen> ChatScreen::Build(const Resources& resources) {
  if (auto old = SceneObject::Find(kRootName)) SceneObject::Destroy(old);
  auto root = SceneObject::Create(kRootName);
  try {
    root->AddComponent<Canvas>();
    root->AddComponent<CanvasScaler>();
    auto screen = root->AddComponent<ChatScreen>();
    screen->Load(resources);
    screen->Create();
    std::weak_ptr<ChatScreen> weak = screen;
    screen->m_ResourceListener = ResourceUpdate::Instance().OnResourceChanged().AddListener([weak](const std::string& name) {
      auto live = weak.lock();
      if (!live || name != kWordsUpdateName) return;
      try {
        live->m_Filter.Load(ResourceUpdate::PathOf(name));
        Log::Info("chat screen: word list " + name + " reloaded");
      } catch (const std::exception& e) {
        Log::Warning("chat screen: the new word list does not load (" + std::string(e.what()) + "); the previous one stays");
      }
    });
    // Fitted to the screen before its first frame, and to every later one.
    root->AddComponent<ChatScreenLayout>()->Refresh();
    return screen;
  } catch (...) {
    SceneObject::Destroy(root);
    throw;
  }
}

std::u16string ChatScreen::Filter(const StringMatchEx& matcher, std::u16string_view text) {
  std::vector<bool> masked(text.size(), false);
  matcher.MaskedRanges(text, [&](std::size_t start, std::size_t length) {
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(start), masked.begin() + static_cast<std::ptrdiff_t>(start + length), true);
  });
  // A link's data and an image's name are markup, not chat: never masked.
  for (std::size_t at = text.find(u'<'); at != std::u16string_view::npos; at = text.find(u'<', at + 1)) {
    const auto rest = text.substr(at);
    if (!rest.starts_with(u"<href ") && !rest.starts_with(u"<quad ")) continue;
    const std::size_t end = text.find(u"/>", at);
    if (end == std::u16string_view::npos) break;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(at), masked.begin() + static_cast<std::ptrdiff_t>(end + 2), false);
    at = end + 1;
  }
  std::u16string out(text);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (masked[i]) out[i] = kMaskChar;
  return out;
}

void ChatScreen::Load(const Resources& resources) {
  const std::string messagesFile = resources.PathOf(std::string(kMessagesResource) + ".json");
  auto json = resources.LoadJson(kMessagesResource);
  if (!json) throw std::runtime_error("chat screen: no messages at " + messagesFile);
  const SettingsReader read(*json, messagesFile, "chat messages");
  read.RequireObject(false);
  if (!read.Has("messages")) read.Fail("messages", "needs {\"messages\": [...]}");

  const std::string keywordsFile = resources.PathOf(kKeywordsResource);
  if (!resources.LoadBytes(kKeywordsResource)) throw std::runtime_error("chat screen: no keyword automaton at " + keywordsFile);
  m_Filter.Load(keywordsFile);
  // A word list the server sent since the app was packaged wins; one that
  // does not load leaves the packaged list (Load is all or nothing).
  if (const std::string updated = ResourceUpdate::PathOf(kWordsUpdateName); !updated.empty()) {
    try {
      m_Filter.Load(updated);
    } catch (const std::exception& e) {
      Log::Warning("chat screen: the updated word list " + updated + " does not load (" + e.what() + "); the packaged one is used");
    }
  }

  if (!resources.LoadBytes(std::string(kEmojiSheet) + ".png"))
    throw std::runtime_error("chat screen: no emoji sheet at " + resources.PathOf(std::string(kEmojiSheet) + ".png"));
  m_Emoji = SpriteSheet::Load(resources, kEmojiSheet);

  m_Lines.clear();
  for (std::size_t i = 0; i < kChannels.size(); ++i) m_Lines.push_back(std::make_shared<std::vector<Line>>());
  if (const nlohmann::json* messages = read.Value("messages"); messages && messages->is_array())
    m_Lines[0]->reserve(messages->size());
  std::size_t index = 0;
  read.ForEach("messages", [&](const SettingsReader& message, std::size_t) {
    const std::u16string sender = RequiredString(message, "sender");
    const std::u16string body = RequiredString(message, "text");
    const std::string channel = Utf16ToUtf8(RequiredString(message, "channel"));
    const auto style = std::find_if(kChannels.begin(), kChannels.end(), [&](const ChannelStyle& c) { return channel == c.Name; });
    if (style == kChannels.end()) message.Fail("channel", "is an unknown channel \"" + channel + "\"");
    const std::u16string filtered = Filter(m_Filter, body);
    if (filtered != body) ++m_MaskedCount;
    const std::size_t hash = NameHash(sender);
    Line line;
    // The name line is a plain Text, smaller than the message.
    line.Name = u"<color=" + std::u16string(style->Colour) + u">" + style->Tag + u"</color> <color=" +
                kNameColours[hash % kNameColours.size()] + u">" + sender + u"</color>";
    line.Text = filtered;
    line.Avatar = kAvatarColours[hash % kAvatarColours.size()];
    // The first code point; a surrogate pair stays whole.
    line.Initial = sender.substr(0, sender.empty() ? 0 : NextCodePoint(sender, 0));
    line.Channel = channel;
    const auto tab = static_cast<std::size_t>(style - kChannels.begin());
    if (tab != 0) m_Lines[tab]->push_back(line);
    m_Lines[0]->push_back(std::move(line));
    ++index;
  });
  m_MessageCount = index;
}

void ChatScreen::Create() {
  const auto canvas = Object().shared_from_this();
  auto background = UiBuilder::Panel("Background", *canvas, {0, 0, 0, 0}, {0.07f, 0.08f, 0.11f, 1});
  UiBuilder::Stretch(background->Object());
  background->SetRaycastTarget(false);
  // Everything else stands in the Frame, which carries the safe-area
  // adapter; ChatScreenLayout (added by Build) arranges it for the screen.
  const auto root = SceneObject::Create(ChatScreenLayout::kFrameName, canvas);
  UiBuilder::Stretch(*root);
  root->AddComponent<SafeAreaAdapter>();
  CreateHeader(root);
  CreateTabs(root);
  CreateList(root);
  CreatePanel(root);
  m_AndroidListener = EventAction(this, &ChatScreen::OnAndroidConnect);
  B2HEventLib::AddListener(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, m_AndroidListener);
  m_Listening = true;
  SelectTab(0);
}

void ChatScreen::CreateHeader(const std::shared_ptr<SceneObject>& root) {
  UiBuilder::Panel("Header", *root, {0, 636, 1280, 84}, {0.12f, 0.14f, 0.21f, 1})->SetRaycastTarget(false);
  UiBuilder::Panel("HeaderLine", *root, {0, 634, 1280, 2}, {0.95f, 0.72f, 0.30f, 0.7f})->SetRaycastTarget(false);
  auto title = UiBuilder::Label<OutLineText>("Title", *root, {290, 646, 700, 64}, u"世界频道 · World Chat", 38, {1, 0.85f, 0.40f, 1},
                                  TextAnchor::MiddleCenter);
  title->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
  title->SetOutLineColor({0.62f, 0.22f, 0.02f, 1});
  title->SetOutLineOffset(2, 2);
  title->SetOutLine(true);

  UiBuilder::Panel("SideBar", *root, {0, 0, 72, 634}, {0.10f, 0.11f, 0.16f, 1})->SetRaycastTarget(false);
  // Vertical text lays its cells out from the element's centre: one column
  // of four cells of 1.3 x 32 units, centred on the side bar. The element is
  // as wide as the word laid out in a row, which keeps it to one line (one
  // column); the column stands at its right edge.
  constexpr float kSideWidth = 160;
  constexpr int kSideSize = 32;
  auto side = UiBuilder::Label<OutLineText>("SideLabel", *root, {0, 0, kSideWidth, 4 * 1.3f * kSideSize}, u"聊天大厅", kSideSize,
                                 {0.78f, 0.83f, 0.96f, 1}, TextAnchor::UpperCenter);
  side->GetRectTransform()->SetPivot({0.5f, 0.5f});
  side->GetRectTransform()->SetAnchoredPosition({36 - (kSideWidth / 2 - kSideSize / 2), 322});
  side->SetLineSpacing(1.3f);
  side->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
  side->SetIsVirtical(true);
}

void ChatScreen::CreateTabs(const std::shared_ptr<SceneObject>& root) {
  // A carousel one tab wide at the bar's left: the other tabs stand to its
  // right, smaller the further they are from the focus.
  auto bar = SceneObject::Create("TabBar", root);
  UiBuilder::Place(*bar, {96, 564, 800, 64});
  bar->AddComponent<ClipRect>();  // tabs swiped aside stay over the list
  auto view = UiBuilder::Panel("Tabs", *bar, {0, 4, kTabPitch, 56}, {0, 0, 0, 0});
  auto strip = SceneObject::Create("Strip", view->Object().shared_from_this());
  auto stripRect = UiBuilder::Place(*strip, {0, 0, kTabPitch * static_cast<float>(kChannels.size()), 56});
  m_Tabs = view->Object().AddComponent<CustomScrollRect>();
  m_Tabs->SetContent(stripRect);
  m_Tabs->SetHorizontal(true);
  m_Tabs->SetVertical(false);
  m_Tabs->_scaleFloatDelta = 0.25f;
  m_Tabs->_scaleFloatSpeed = 1.5f;
  m_Tabs->onSelect = [this](std::int32_t index) {
    const bool changed = m_TabShown && index != m_Tab;  // the first showing is not a switch
    m_TabShown = true;
    m_Tab = std::clamp(index, 0, static_cast<int>(kChannels.size()) - 1);
    for (std::size_t k = 0; k < m_TabObjects.size(); ++k)
      m_TabObjects[k]->GetComponent<Image>()->SetColor(static_cast<int>(k) == m_Tab ? kTabSelectedColour : kTabColour);
    if (auto scroll = m_List->Object().GetComponentInParent<ScrollRect>()) scroll->StopMovement();
    m_List->SetItemCount(static_cast<int>(m_Lines[static_cast<std::size_t>(m_Tab)]->size()));  // at the newest
    if (changed) Log::Info("chat screen: tab " + std::string(kChannels[static_cast<std::size_t>(m_Tab)].Name) + ", " +
              std::to_string(m_Lines[static_cast<std::size_t>(m_Tab)]->size()) + " messages");
  };
  for (std::size_t k = 0; k < kChannels.size(); ++k) {
    auto tab = UiBuilder::Panel("Tab" + std::to_string(k), *strip, {0, 0, 148, 48}, kTabColour);
    auto rect = tab->GetRectTransform();
    rect->SetPivot({0.5f, 0.5f});
    rect->SetAnchoredPosition({kTabPitch * static_cast<float>(k) + kTabPitch / 2, 28});
    auto button = tab->Object().AddComponent<Button>();
    button->OnClick().AddListener([this, k] { SelectTab(static_cast<int>(k)); });
    auto caption = UiBuilder::Label("Caption", tab->Object(), {0, 0, 0, 0}, kChannels[k].Label, 21, ColorF::White(),
                         TextAnchor::MiddleCenter);
    UiBuilder::Stretch(caption->Object());
    m_TabObjects.push_back(tab->Object().shared_from_this());
  }
}

void ChatScreen::CreateList(const std::shared_ptr<SceneObject>& root) {
  auto view = UiBuilder::Panel("ChatList", *root, {96, 140, 800, 408}, {0.09f, 0.10f, 0.14f, 1});
  const auto viewObject = view->Object().shared_from_this();
  viewObject->AddComponent<ClipRect>();
  auto scroll = viewObject->AddComponent<ScrollRect>();
  scroll->SetMovementType(ScrollRect::MovementType::Elastic);
  scroll->SetInertia(true);
  scroll->SetHorizontal(false);
  scroll->SetVertical(true);

  auto content = SceneObject::Create("Content", viewObject);
  m_ListContent = content->AddComponent<RectTransform>();
  // Across the top of the view from the start, as the list keeps it: the
  // scroll view never sees it anywhere else.
  m_ListContent->SetAnchorMin({0, 1});
  m_ListContent->SetAnchorMax({1, 1});
  m_ListContent->SetPivot({0, 1});
  m_ListContent->SetSizeDelta({0, 0});
  m_ListContent->SetAnchoredPosition({0, 0});
  scroll->SetContent(m_ListContent);

  // Lays messages out for their heights; inactive, so never drawn.
  auto measure = SceneObject::Create("Measure", viewObject);
  measure->AddComponent<RectTransform>()->SetSizeDelta({kTextWidth, 0});
  m_Measure = measure->AddComponent<ChatText>();
  m_Measure->SetTargetWidth(0);
  m_Measure->SetAlignment(TextAnchor::UpperLeft);
  measure->SetActive(false);

  m_List = content->AddComponent<VariableHeightList>();
  m_List->estimatedHeight = kCellSize.y;
  m_List->spacing = kCellGap;
  m_List->topPadding = 8;
  m_List->bottomPadding = 8;
  m_List->MeasureItem = [this](int index, float width) { return MeasureLine(index, width); };
  m_List->CreateCell = [this] { return CreateCell(); };
  m_List->OnBindItem.AddListener([this](const std::shared_ptr<SceneObject>& cell, int index) { Bind(cell, index); });
}

std::shared_ptr<RectTransform> ChatScreen::CreateCell() {
  auto cell = SceneObject::Create("Cell" + std::to_string(m_CellTexts.size()), m_ListContent->Object().shared_from_this());
  auto cellRect = cell->AddComponent<RectTransform>();
  cellRect->SetSizeDelta({0, kCellSize.y});  // as wide as the content: the list stretches it
  // The bubble fills the cell but for a margin at the sides; it takes the
  // presses that drag the list.
  auto bubble = UiBuilder::Panel("Bubble", *cell, {0, 0, 0, 0}, kBubbleColour);
  UiBuilder::Stretch(bubble->Object());
  bubble->GetRectTransform()->SetOffsetMin({8, 0});
  bubble->GetRectTransform()->SetOffsetMax({-8, 0});
  auto avatar = UiBuilder::Panel("Avatar", *cell, {0, 0, 0, 0}, kAvatarColours[0]);
  PlaceTop(avatar->Object(), {16, 8, 44, 44});
  avatar->SetRaycastTarget(false);
  auto letter = UiBuilder::Label("Letter", avatar->Object(), {0, 0, 0, 0}, u"", 22, ColorF::White(), TextAnchor::MiddleCenter);
  UiBuilder::Stretch(letter->Object());
  auto name = UiBuilder::Label("Name", *cell, {0, 0, 0, 0}, u"", 16, ColorF::White());
  PlaceTop(name->Object(), {72, 2, kTextWidth - 8, 22});
  name->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
  auto textObject = SceneObject::Create("Text", cell);
  auto textRect = textObject->AddComponent<RectTransform>();
  textRect->SetAnchorMin({0, 1});
  textRect->SetAnchorMax({0, 1});
  textRect->SetSizeDelta({kTextWidth, kCellSize.y - 28});
  PlaceCellText(*textRect);
  auto chat = textObject->AddComponent<ChatText>();
  chat->SetTargetWidth(kTextWidth);
  chat->SetFontSize(m_FontSize);
  chat->SetAlignment(TextAnchor::UpperLeft);
  chat->SetColor({0.90f, 0.92f, 0.96f, 1});
  chat->SetImageOffset(-4);
  chat->onGetSprite = [this](const std::string& sprite) { return m_Emoji->Find(sprite); };
  chat->onHrefClick = [this](const ChatText::HyperlinkInfo& link) { OnLink(link); };
  m_CellTexts.push_back(chat);
  return cellRect;
}

float ChatScreen::MeasureLine(int index, float width) {
  const auto& lines = *m_Lines[static_cast<std::size_t>(m_Tab)];
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return kCellSize.y;
  // What the cell will show: the display text of the markup, at the text
  // size and the width the cell gives its text.
  const ChatMarkup::Result shown = m_Markup.Parse(WithEmojiFor(lines[static_cast<std::size_t>(index)].Text, m_FontSize));
  m_Measure->SetFontSize(m_FontSize);
  const float textWidth = std::max(1.0f, std::min(kTextWidth, width - 96));
  const float ppu = m_Measure->PixelsPerUnit();
  const float height = TextGenerator::PreferredHeight(shown.Display, m_Measure->GetGenerationSettings({textWidth, 0})) / ppu;
  return std::max(kCellSize.y, kTextTop + height + kTextBottomMargin);
}

void ChatScreen::CreatePanel(const std::shared_ptr<SceneObject>& root) {
  auto panel = UiBuilder::Panel("SidePanel", *root, {920, 96, 336, 452}, {0.11f, 0.13f, 0.19f, 1});
  panel->SetRaycastTarget(false);
  const auto p = panel->Object().shared_from_this();
  const ColorF dim{0.62f, 0.66f, 0.75f, 1};
  UiBuilder::Label("Heading", *p, {20, 396, 296, 40}, u"设置 Settings", 26, {1, 0.85f, 0.40f, 1});
  m_FontLabel = UiBuilder::Label("FontLabel", *p, {20, 346, 296, 30}, u"", 20, dim);

  auto bar = UiBuilder::Panel("FontSlider", *p, {20, 314, 296, 14}, {0.20f, 0.22f, 0.30f, 1});
  auto fill = UiBuilder::Panel("Fill", bar->Object(), {0, 0, 0, 0}, {0.31f, 0.76f, 0.97f, 1});
  UiBuilder::Stretch(fill->Object());
  fill->SetRaycastTarget(false);
  auto handle = UiBuilder::Panel("Handle", bar->Object(), {0, 0, 0, 0}, ColorF::White());
  auto handleRect = handle->GetRectTransform();
  handleRect->SetPivot({0.5f, 0.5f});
  handleRect->SetSizeDelta({18, 30});
  handleRect->SetAnchoredPosition({0, 0});
  m_FontSlider = bar->Object().AddComponent<Slider>();
  m_FontSlider->SetFillRect(fill->GetRectTransform());
  m_FontSlider->SetHandleRect(handleRect);
  m_FontSlider->SetMinValue(kMinFontSize);
  m_FontSlider->SetMaxValue(kMaxFontSize);
  m_FontSlider->SetWholeNumbers(true);
  m_FontSlider->SetValueWithoutNotify(static_cast<float>(m_FontSize));
  m_FontSlider->OnValueChanged().AddListener([this](float value) { SetChatFontSize(static_cast<int>(value)); });
  SetChatFontSize(m_FontSize);

  UiBuilder::Label("LinkHeading", *p, {20, 250, 296, 30}, u"最近点击 Last link", 20, dim);
  m_LinkStatus = UiBuilder::Label("LinkStatus", *p, {20, 180, 296, 66}, u"点击消息里的蓝色链接\nClick a blue link", 18, ColorF::White(),
                       TextAnchor::UpperLeft);
  UiBuilder::Label("AndroidHeading", *p, {20, 130, 296, 30}, u"Android", 20, dim);
  m_AndroidStatus = UiBuilder::Label("AndroidStatus", *p, {20, 70, 296, 56}, u"等待连接… waiting", 18, ColorF::White(), TextAnchor::UpperLeft);
  m_CountLabel = UiBuilder::Label("Count", *p, {20, 16, 296, 40}, u"", 16, dim);

  // Muting is the server's word in a game; here the panel toggles it.
  auto mute = UiBuilder::Panel("MuteButton", *p, {196, 400, 120, 34}, {0.22f, 0.25f, 0.34f, 1});
  mute->Object().AddComponent<Button>()->OnClick().AddListener([this] { SetMuted(!m_Muted); });
  m_MuteLabel = UiBuilder::Label("Caption", mute->Object(), {0, 0, 0, 0}, u"", 18, ColorF::White(), TextAnchor::MiddleCenter);
  UiBuilder::Stretch(m_MuteLabel->Object());
  CreateInput(root);
}

void ChatScreen::CreateInput(const std::shared_ptr<SceneObject>& root) {
  // The emoji picker: one button per sprite of the sheet.
  auto picker = SceneObject::Create("EmojiPicker", root);
  UiBuilder::Place(*picker, {96, 96, 800, 40});
  float x = 8;
  for (const auto& sprite : m_Emoji->Sprites()) {
    auto pick = UiBuilder::Panel("Emoji_" + sprite->Name, *picker, {x, 2, 36, 36}, ColorF::White());
    pick->SetSprite(sprite);
    const std::u16string token = u":" + Utf8ToUtf16(sprite->Name) + u":";
    pick->Object().AddComponent<Button>()->OnClick().AddListener([this, token] {
      if (m_Muted) return;
      // The press selected the picker's button: the input takes the token
      // as typed text once it is selected again.
      if (auto* events = EventSystem::Current()) events->SetSelected(m_Input->Object().shared_from_this());
      m_Input->OnTextInput(TextInputEvent{token});
    });
    x += 44;
  }

  auto bar = UiBuilder::Panel("InputBar", *root, {96, 24, 800, 56}, {0.14f, 0.16f, 0.22f, 1});
  const auto barObject = bar->Object().shared_from_this();
  auto inset = [](const std::shared_ptr<SceneObject>& object) {
    UiBuilder::Stretch(*object);
    object->GetComponent<RectTransform>()->SetOffsetMin({20, 8});
    object->GetComponent<RectTransform>()->SetOffsetMax({-20, -8});
  };
  m_InputPlaceholder = UiBuilder::Label("Placeholder", *barObject, {0, 0, 0, 0}, u"", 20, {0.45f, 0.48f, 0.56f, 1});
  inset(m_InputPlaceholder->Object().shared_from_this());
  auto value = UiBuilder::Label("Text", *barObject, {0, 0, 0, 0}, u"", 20, {0.92f, 0.94f, 0.98f, 1});
  inset(value->Object().shared_from_this());
  m_Input = barObject->AddComponent<InputField>();
  m_Input->SetCharacterLimit(kMaxInputCharacters);
  m_Input->SetTextComponent(value);
  m_Input->SetPlaceholder(m_InputPlaceholder);
  m_Input->OnValueChanged().AddListener([this](const std::u16string&) { UpdateSendState(); });
  m_Input->OnSubmit().AddListener([this](const std::u16string&) { Send(); });

  auto send = UiBuilder::Panel("SendButton", *root, {920, 24, 336, 56}, kSendColour);
  m_Send = send->Object().AddComponent<Button>();
  m_Send->OnClick().AddListener([this] { Send(); });
  auto caption = UiBuilder::Label("Caption", send->Object(), {0, 0, 0, 0}, u"发送 Send", 24, ColorF::White(),
                       TextAnchor::MiddleCenter);
  UiBuilder::Stretch(caption->Object());
  m_SendGrey = send->Object().AddComponent<CustomUIGrey>();
  SetMuted(m_Muted);
  if (auto* events = EventSystem::Current()) events->SetSelected(barObject);
}

void ChatScreen::SetMuted(bool muted) {
  m_Muted = muted;
  if (m_MuteLabel) m_MuteLabel->SetText(muted ? u"解除禁言 Unmute" : u"禁言 Mute");
  if (m_InputPlaceholder)
    m_InputPlaceholder->SetText(muted ? u"禁言中，暂时不能发言 · You are muted" : u"输入消息… Type a message");
  if (m_Input) {
    m_Input->SetInteractable(!muted);
    if (auto* events = EventSystem::Current(); muted && events && events->Selected() == m_Input->Object().shared_from_this())
      events->SetSelected(nullptr);
  }
  UpdateSendState();
}

void ChatScreen::UpdateSendState() {
  if (!m_Send || !m_Input) return;
  const bool canSend = !m_Muted && !m_Input->Value().empty();
  m_Send->SetInteractable(canSend);
  // Grey says "muted"; an empty input only dims the button.
  m_SendGrey->SetIsGray(m_Muted);
  if (auto image = m_Send->Object().GetComponent<Image>())
    image->SetColor(canSend || m_Muted ? kSendColour : ColorF{kSendColour.r * 0.6f, kSendColour.g * 0.6f, kSendColour.b * 0.6f, 1});
  if (m_CountLabel)
    m_CountLabel->SetText(Utf8ToUtf16(std::to_string(m_MessageCount) + " 条消息 · " + std::to_string(m_MaskedCount) + " 条已过滤 filtered"));
}

std::u16string ChatScreen::SentMarkup(std::u16string_view typed) const {
  // Masked first, so that the escape's own tags are never cut by a mask;
  // escaped next, so that nothing the player typed is markup; the picker's
  // tokens last: only the sheet's sprites become images.
  const std::u16string escaped = ChatMarkup::Escape(Filter(m_Filter, typed));
  std::u16string out;
  out.reserve(escaped.size());
  std::size_t at = 0;
  while (at < escaped.size()) {
    const std::size_t open = escaped.find(u':', at);
    if (open == std::u16string::npos) break;
    const std::size_t close = escaped.find(u':', open + 1);
    if (close == std::u16string::npos) break;
    const std::string name = Utf16ToUtf8(std::u16string_view(escaped).substr(open + 1, close - open - 1));
    if (!name.empty() && m_Emoji->Find(name)) {
      out.append(escaped, at, open - at);
      out += u"<quad name=" + Utf8ToUtf16(name) + u" size=" + Utf8ToUtf16(std::to_string(static_cast<int>(kEmojiSize))) +
             u" width=1 />";
      at = close + 1;
    } else {
      out.append(escaped, at, close - at);  // the second colon may open the next token
      at = close;
    }
  }
  return out.append(escaped, at);
}

bool ChatScreen::Send() {
  if (m_Muted || !m_Input || m_Input->Value().empty()) return false;
  const std::u16string typed = m_Input->Value();
  const std::u16string filtered = Filter(m_Filter, typed);
  const auto& style = kChannels[static_cast<std::size_t>(m_Tab)];
  const std::size_t hash = NameHash(kSelfName);
  Line line;
  line.Name = u"<color=" + std::u16string(style.Colour) + u">" + style.Tag + u"</color> <color=" +
              kNameColours[hash % kNameColours.size()] + u">" + kSelfName + u"</color>";
  line.Text = SentMarkup(typed);
  line.Avatar = kAvatarColours[hash % kAvatarColours.size()];
  line.Initial = u"我";
  line.Channel = style.Name;
  if (m_Tab != 0) m_Lines[0]->push_back(line);
  m_Lines[static_cast<std::size_t>(m_Tab)]->push_back(std::move(line));
  ++m_MessageCount;
  if (filtered != typed) ++m_MaskedCount;
  m_List->AppendItems(1);
  m_List->ScrollToBottom();  // the user's own message shows even when they had scrolled up
  Log::Info("chat screen: sent to " + std::string(style.Name) + (filtered != typed ? ", masked" : ""));
  m_Input->SetValue(u"");
  UpdateSendState();
  if (auto* events = EventSystem::Current()) events->SetSelected(m_Input->Object().shared_from_this());
  return true;
}

void ChatScreen::SelectTab(int index) { m_Tabs->SetFocusItem(index); }

void ChatScreen::SetChatFontSize(int size) {
  size = std::clamp(size, kMinFontSize, kMaxFontSize);
  m_FontSize = size;
  for (const auto& text : m_CellTexts) text->SetFontSize(size);
  // Every cell is measured again at the new size; the shown ones are bound
  // again for their emoji's size and their new height.
  if (m_List) {
    m_List->InvalidateHeights();
    for (const int index : m_List->ShownIndices()) m_List->InvalidateItem(index);  // bound again next frame
  }
  if (m_FontLabel) m_FontLabel->SetText(Utf8ToUtf16("字号 Text size: " + std::to_string(size)));
  if (m_FontSlider) m_FontSlider->SetValueWithoutNotify(static_cast<float>(size));
}

void ChatScreen::Bind(const std::shared_ptr<SceneObject>& cell, int index) {
  const auto& lines = *m_Lines[static_cast<std::size_t>(m_Tab)];
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return;
  const Line& line = lines[static_cast<std::size_t>(index)];
  if (auto avatar = cell->FindChild("Avatar")) {
    avatar->GetComponent<Image>()->SetColor(line.Avatar);
    if (auto letter = avatar->FindChild("Letter")) letter->GetComponent<Text>()->SetText(line.Initial);
  }
  if (auto name = cell->FindChild("Name")) name->GetComponent<Text>()->SetText(line.Name);
  if (auto object = cell->FindChild("Text")) {
    auto text = object->GetComponent<ChatText>();
    text->SetFontSize(m_FontSize);
    text->SetTargetWidth(std::max(1.0f, std::min(kTextWidth, m_ListContent->Rect().width - 96)));
    text->SetText(WithEmojiFor(line.Text, m_FontSize));
    // As tall as the list measured the cell; ChatText keeps its pivot at
    // the centre and its width at the text's: keep the left edge beside the
    // avatar.
    auto rect = text->GetRectTransform();
    rect->SetSizeDelta({rect->SizeDelta().x, std::max(1.0f, m_List->ItemHeight(index) - kTextTop - kTextBottomMargin + 4)});
    PlaceCellText(*rect);
  }

}

void ChatScreen::OnLink(const ChatText::HyperlinkInfo& link) {
  const std::string url = Utf16ToUtf8(link.GetHrefAttribute(Utf8ToUtf16(kLinkAttribute)).value_or(u""));
  const std::string name = Utf16ToUtf8(link.GetHrefAttribute(u"name").value_or(u""));
  ++m_LinkClicks;
  Log::Info("chat screen: link " + name + " clicked, " + kLinkAttribute + "=" + url);
  m_LinkStatus->SetText(Utf8ToUtf16(name + "\n" + url));
}

void ChatScreen::OnAndroidConnect(EventObjects& objects) {
  const auto* detail = objects.empty() ? nullptr : std::any_cast<std::string>(&objects[0]);
  const std::string note = detail ? *detail : std::string();
  Log::Info("chat screen: Android reports " + std::string(AndroidCallback_Event::AndroidCallBack_ConnectSuccess) +
            (note.empty() ? "" : " (" + note + ")"));
  {
    std::lock_guard lock(m_AndroidMutex);
    m_AndroidNote = note;
  }
  m_AndroidPending.store(true);
}

void ChatScreen::OnUpdate() {
  if (!m_AndroidPending.exchange(false)) return;
  std::string note;
  {
    std::lock_guard lock(m_AndroidMutex);
    note = m_AndroidNote;
  }
  m_AndroidStatus->SetText(Utf8ToUtf16("已连接 connected" + (note.empty() ? std::string() : "\n" + note)));
}

void ChatScreen::OnDestroy() {
  ResourceUpdate::Instance().OnResourceChanged().RemoveListener(m_ResourceListener);
  if (m_Listening) B2HEventLib::RemoveListener(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, m_AndroidListener);
}
