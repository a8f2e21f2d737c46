/*
 * Builds a chat screen from scene objects and keeps it up to date. Build creates the root, Load
 * reads and masks the messages into one line list per channel, and Create lays out the header,
 * tabs, list and side panel before it selects the first tab. A selected tab hands its lines to the
 * virtual list, which calls back into Bind to fill a pooled cell. A new text size binds the shown
 * cells again, because the emoji size is written into the text itself. The Android event leaves
 * its note behind a mutex and raises an atomic flag, and OnUpdate then shows it.
 */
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
#include "engine/ui/clip_rect.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "launcher/resource_update.h"
#include "richtext/chat_markup.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"
#include "widgets/custom_scroll_rect.h"
#include "widgets/custom_ui_grey.h"
#include "widgets/virtual_list.h"

namespace {

struct ChannelStyle {
  const char* Name;
  const char16_t* Tag;    // the prefix a message of the channel shows
  const char16_t* Label;  // the tab's caption
  const char16_t* Colour;
};
// The order counts: a channel's position here is its tab index and its index in m_Lines. Entry 0
// is also the tab that collects the messages of all channels. Name is what a message's "channel"
// field must equal.
constexpr std::array<ChannelStyle, 5> kChannels{{
    {"world", u"[世界]", u"世界 World", u"#90CAF9"},
    {"guild", u"[公会]", u"公会 Guild", u"#A5D6A7"},
    {"team", u"[队伍]", u"队伍 Team", u"#FFCC80"},
    {"private", u"[私聊]", u"私聊 DM", u"#F48FB1"},
    {"system", u"[系统]", u"系统 System", u"#FFE082"},
}};
// Indexed by the sender's hash modulo the table size, as is kAvatarColours, so one sender keeps
// the same pair of colours on all its messages.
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
// A cell's message: its upper-left corner at (64, -26) from the cell's, under the name line, whatever its width.
void PlaceCellText(RectTransform& rect) {
  // The anchors are the cell's upper-left corner, so y falls below zero going down. The pivot
  // terms turn the wanted corner into a pivot position: a 100 x 40 text with a centred pivot goes
  // to (64 + 50, -26 - 20) = (114, -46).
  const Vec2 size = rect.SizeDelta();
  rect.SetAnchoredPosition({64 + size.x * rect.Pivot().x, -26 - size.y * (1 - rect.Pivot().y)});
}

// The markup's emoji are drawn at kEmojiSize for the default text size;
// they grow and shrink with the text.
constexpr float kEmojiSize = 26;

// Replaces the size field, group 2, of each quad tag and copies everything between the fields
// unchanged. At the default font size the markup is returned as it came, with the sizes its tags
// already carry. At 1.5 times the default, each field becomes lround(26 * 1.5) = 39.
std::u16string WithEmojiFor(const std::u16string& markup, int fontSize) {
  if (fontSize == ChatScreen::kDefaultFontSize) return markup;
  const auto tags = ChatMarkup::QuadRegex().Matches(markup);
  if (tags.empty()) return markup;
  const std::u16string size = Utf8ToUtf16(std::to_string(
      static_cast<int>(std::lround(kEmojiSize * static_cast<float>(fontSize) / ChatScreen::kDefaultFontSize))));
  std::u16string out;
  std::size_t prev = 0;
  for (const TagMatch& tag : tags) {
    // The pointer difference is the field's offset in markup, which holds only while the match's
    // views point into markup itself and not into a copy. The tags must also come in ascending
    // order, or the length sizeAt - prev would wrap around.
    const auto sizeAt = static_cast<std::size_t>(tag.Group(2).data() - markup.data());
    out.append(markup, prev, sizeAt - prev).append(size);
    prev = sizeAt + tag.Group(2).size();
  }
  return out.append(markup, prev);
}

// FNV-1a steps taken over UTF-16 units instead of bytes. The result depends on the name alone, so
// colours stay the same from run to run, though builds with a different std::size_t width can pick
// different ones.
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

// Built once, on the first call, in tab order; later calls return a reference to the same vector.
const std::vector<std::string>& ChatScreen::Channels() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& c : kChannels) all.emplace_back(c.Name);
    return all;
  }();
  return names;
}

// Looks the root up by name on each call, so there is no stored pointer to go stale; null when no
// root of that name exists.
std::shared_ptr<ChatScreen> ChatScreen::Current() {
  auto root = SceneObject::Find(kRootName);
  return root ? root->GetComponent<ChatScreen>() : nullptr;
}

// Replaces an earlier screen: the old root is handed to Destroy before the new one is created.
// When Load or Create throws, the new root is destroyed as well and the exception goes on to the
// caller, so a failed Build leaves neither the old screen nor a half-built one.
std::shared_ptr<ChatScreen> ChatScreen::Build(const Resources& resources) {
  if (auto old = SceneObject::Find(kRootName)) SceneObject::Destroy(old);
  auto root = SceneObject::Create(kRootName);
  try {
    root->AddComponent<Canvas>();
    auto screen = root->AddComponent<ChatScreen>();
    screen->Load(resources);
    screen->Create();
    // The listener holds a weak pointer, so it does not keep the screen alive; once the screen is
    // gone, lock() gives null and the notice is ignored.
    std::weak_ptr<ChatScreen> weak = screen;
    screen->m_ResourceListener = ResourceUpdate::Instance().OnResourceChanged().AddListener([weak](const std::string& name) {
      auto live = weak.lock();
      if (!live || name != kWordsUpdateName) return;
      try {
        // Replaces the word list alone. The lines were masked in Load and keep the text they got
        // there.
        live->m_Filter.Load(ResourceUpdate::PathOf(name));
        Log::Info("chat screen: word list " + name + " reloaded");
      } catch (const std::exception& e) {
        Log::Warning("chat screen: the new word list does not load (" + std::string(e.what()) + "); the previous one stays");
      }
    });
    return screen;
  } catch (...) {
    SceneObject::Destroy(root);
    throw;
  }
}

// Works on one flag per UTF-16 unit: the matcher's ranges set flags, markup tags clear them again,
// and the flagged units are replaced at the end. Overlapping ranges therefore merge, and the text
// keeps its length, so the offsets stay valid throughout.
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
    // With no "/>" after this tag, no later tag can be closed either, so the search ends and the
    // masks from here on stay.
    if (end == std::u16string_view::npos) break;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(at), masked.begin() + static_cast<std::ptrdiff_t>(end + 2), false);
    // Steps to the ">" of the closing "/>"; the loop's at + 1 then resumes right behind the tag.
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
  // The loaded bytes are dropped: the call tests that the file is there, so that a missing one is
  // reported with its path. m_Filter then reads the file by path itself. The emoji sheet below is
  // tested the same way.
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
  // One list per entry of kChannels, made before any message is read, because the reader below
  // indexes m_Lines by the channel's position in that table.
  for (std::size_t i = 0; i < kChannels.size(); ++i) m_Lines.push_back(std::make_shared<std::vector<Line>>());
  if (const nlohmann::json* messages = read.Value("messages"); messages && messages->is_array())
    m_Lines[0]->reserve(messages->size());
  std::size_t index = 0;
  read.ForEach("messages", [&](const SettingsReader& message, std::size_t) {
    const std::u16string sender = RequiredString(message, "sender");
    const std::u16string body = RequiredString(message, "text");
    const std::string channel = Utf16ToUtf8(RequiredString(message, "channel"));
    const auto style = std::find_if(kChannels.begin(), kChannels.end(), [&](const ChannelStyle& c) { return channel == c.Name; });
    // The code below dereferences style, so it relies on Fail not returning.
    if (style == kChannels.end()) message.Fail("channel", "is an unknown channel \"" + channel + "\"");
    const std::u16string filtered = Filter(m_Filter, body);
    // Counts messages that changed, not masked words: a message with three masked words adds 1.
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
    // The copy for the channel's own tab must come before the move into list 0, which empties
    // line. The test keeps a message of channel 0 from being listed there twice.
    if (tab != 0) m_Lines[tab]->push_back(line);
    m_Lines[0]->push_back(std::move(line));
    ++index;
  });
  m_MessageCount = index;
}

// The order of the steps matters. SelectTab comes last because the tab strip's callback uses
// m_List, which CreateList sets. CreatePanel follows CreateList so that its SetChatFontSize call
// finds the cells. Load must have run before, since the list, the emoji lookup and the message
// counts use its results.
void ChatScreen::Create() {
  const auto root = Object().shared_from_this();
  auto background = UiBuilder::Panel("Background", *root, {0, 0, 0, 0}, {0.07f, 0.08f, 0.11f, 1});
  UiBuilder::Stretch(background->Object());
  background->SetRaycastTarget(false);
  CreateHeader(root);
  CreateTabs(root);
  CreateList(root);
  CreatePanel(root);
  m_AndroidListener = EventAction(this, &ChatScreen::OnAndroidConnect);
  B2HEventLib::AddListener(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, m_AndroidListener);
  // Set after the listener is added, so OnDestroy can tell whether there is one to remove.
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
  // With the centred pivot, x is 36 - (80 - 16) = -28, which puts the element's right edge at -28
  // + 80 = 52. The 32 unit column at that edge covers 20 to 52, and its middle, 36, is the middle
  // of the 72 unit side bar.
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
  // The strip holds all tabs side by side, 5 * 160 = 800 units, while the view it scrolls in is
  // one tab wide. The clipping sits on the wider bar, so the neighbours of the focused tab stay
  // visible.
  auto stripRect = UiBuilder::Place(*strip, {0, 0, kTabPitch * static_cast<float>(kChannels.size()), 56});
  m_Tabs = view->Object().AddComponent<CustomScrollRect>();
  m_Tabs->SetContent(stripRect);
  m_Tabs->SetHorizontal(true);
  m_Tabs->SetVertical(false);
  m_Tabs->_scaleFloatDelta = 0.25f;
  m_Tabs->_scaleFloatSpeed = 1.5f;
  // A change of the focused tab takes effect here: it recolours the tabs, gives the list the
  // channel's lines and returns it to the top. The tab buttons do not do this work themselves;
  // they go through SelectTab, which sets the strip's focus.
  m_Tabs->onSelect = [this](std::int32_t index) {
    const bool changed = m_TabShown && index != m_Tab;  // the first showing is not a switch
    m_TabShown = true;
    // Clamped because m_Tab indexes both kChannels and m_Lines. It must be set before InitData,
    // since Bind picks its lines through m_Tab.
    m_Tab = std::clamp(index, 0, static_cast<int>(kChannels.size()) - 1);
    for (std::size_t k = 0; k < m_TabObjects.size(); ++k)
      m_TabObjects[k]->GetComponent<Image>()->SetColor(static_cast<int>(k) == m_Tab ? kTabSelectedColour : kTabColour);
    m_List->InitData(m_Lines[static_cast<std::size_t>(m_Tab)]);
    // Speed left over from scrolling the previous tab would carry the new list away from the top,
    // so the movement stops before the position is reset.
    if (auto scroll = m_List->Object().GetComponentInParent<ScrollRect>()) scroll->StopMovement();
    m_List->GetComponent<RectTransform>()->SetAnchoredPosition({0, 0});
    if (changed) Log::Info("chat screen: tab " + std::string(kChannels[static_cast<std::size_t>(m_Tab)].Name) + ", " +
              std::to_string(m_Lines[static_cast<std::size_t>(m_Tab)]->size()) + " messages");
  };
  for (std::size_t k = 0; k < kChannels.size(); ++k) {
    auto tab = UiBuilder::Panel("Tab" + std::to_string(k), *strip, {0, 0, 148, 48}, kTabColour);
    auto rect = tab->GetRectTransform();
    rect->SetPivot({0.5f, 0.5f});
    // The pivot is the tab's centre, so tab k is centred in its own slot of the strip: tab 2
    // stands at 160 * 2 + 80 = 400. A tab 148 wide leaves a gap of 12 to the next, and 28 is half
    // the strip's height.
    rect->SetAnchoredPosition({kTabPitch * static_cast<float>(k) + kTabPitch / 2, 28});
    auto button = tab->Object().AddComponent<Button>();
    // k is captured by value; a reference would dangle once the loop has ended.
    button->OnClick().AddListener([this, k] { SelectTab(static_cast<int>(k)); });
    auto caption = UiBuilder::Label("Caption", tab->Object(), {0, 0, 0, 0}, kChannels[k].Label, 21, ColorF::White(),
                         TextAnchor::MiddleCenter);
    UiBuilder::Stretch(caption->Object());
    m_TabObjects.push_back(tab->Object().shared_from_this());
  }
}

void ChatScreen::CreateList(const std::shared_ptr<SceneObject>& root) {
  auto view = UiBuilder::Panel("ChatList", *root, {96, 96, 800, 452}, {0.09f, 0.10f, 0.14f, 1});
  const auto viewObject = view->Object().shared_from_this();
  viewObject->AddComponent<ClipRect>();
  auto scroll = viewObject->AddComponent<ScrollRect>();
  scroll->SetMovementType(ScrollRect::MovementType::Elastic);
  scroll->SetInertia(true);

  auto content = SceneObject::Create("Content", viewObject);
  auto contentRect = content->AddComponent<RectTransform>();
  scroll->SetContent(contentRect);
  m_List = content->AddComponent<VirtualList>();
  m_List->direction = Direction::Vertical;
  // One page is kPoolLines rows of one column, the same number of cells the loop below creates.
  // Messages share these cells, so anything that differs between messages belongs in Bind, not in
  // the loop.
  m_List->m_Page = {static_cast<float>(kPoolLines), 1};
  m_List->leftPadding = 8;
  m_List->topPadding = 8;
  m_List->bottomPadding = 8;
  m_List->cellGapY = kCellGap;
  // The list set the view's axes from its default direction when it was added.
  scroll->SetHorizontal(false);
  scroll->SetVertical(true);

  for (int k = 0; k < kPoolLines; ++k) {
    auto cell = SceneObject::Create("Cell" + std::to_string(k), content);
    cell->AddComponent<RectTransform>()->SetSizeDelta(kCellSize);
    auto bubble = cell->AddComponent<Image>();
    bubble->SetColor({0.14f, 0.16f, 0.22f, 1});
    // The avatar is 44 high and starts 52 below the cell's top, which leaves 52 - 44 = 8 units
    // above it, as many as at its left.
    auto avatar = UiBuilder::Panel("Avatar", *cell, {8, kCellSize.y - 52, 44, 44}, kAvatarColours[0]);
    avatar->SetRaycastTarget(false);
    auto letter = UiBuilder::Label("Letter", avatar->Object(), {0, 0, 0, 0}, u"", 22, ColorF::White(), TextAnchor::MiddleCenter);
    UiBuilder::Stretch(letter->Object());
    // The name starts at x 64, past the avatar's right edge at 8 + 44 = 52. A width of the cell's
    // less 80 leaves 16 units free at the right.
    auto name = UiBuilder::Label("Name", *cell, {64, kCellSize.y - 24, kCellSize.x - 80, 22}, u"", 16, ColorF::White());
    name->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
    auto textObject = SceneObject::Create("Text", cell);
    auto textRect = textObject->AddComponent<RectTransform>();
    // PlaceCellText computes its position from the cell's upper-left corner, so both anchors must
    // be set there before it is called.
    textRect->SetAnchorMin({0, 1});
    textRect->SetAnchorMax({0, 1});
    textRect->SetSizeDelta({kCellSize.x - 80, kCellSize.y - 28});
    PlaceCellText(*textRect);
    auto chat = textObject->AddComponent<ChatText>();
    chat->SetTargetWidth(kCellSize.x - 80);
    chat->SetFontSize(m_FontSize);
    chat->SetAlignment(TextAnchor::UpperLeft);
    chat->SetColor({0.90f, 0.92f, 0.96f, 1});
    chat->SetImageOffset(-4);
    chat->onGetSprite = [this](const std::string& spriteName) { return m_Emoji->Find(spriteName); };
    chat->onHrefClick = [this](const ChatText::HyperlinkInfo& link) { OnLink(link); };
    // Kept so that SetChatFontSize reaches every cell of the pool, hidden ones included; a hidden
    // cell then has the right font size when it is next shown.
    m_CellTexts.push_back(chat);
  }
  m_List->m_kActiveItem.AddListener([this](const std::shared_ptr<SceneObject>& cell, std::int32_t index) { Bind(cell, index); });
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
  // Sets the starting value without an event; the listener that leads to SetChatFontSize is added
  // on the next line.
  m_FontSlider->SetValueWithoutNotify(static_cast<float>(m_FontSize));
  m_FontSlider->OnValueChanged().AddListener([this](float value) { SetChatFontSize(static_cast<int>(value)); });
  // Fills the font label, created empty above, and brings the cells and the slider to the same
  // clamped size.
  SetChatFontSize(m_FontSize);

  UiBuilder::Label("LinkHeading", *p, {20, 250, 296, 30}, u"最近点击 Last link", 20, dim);
  m_LinkStatus = UiBuilder::Label("LinkStatus", *p, {20, 180, 296, 66}, u"点击消息里的蓝色链接\nClick a blue link", 18, ColorF::White(),
                       TextAnchor::UpperLeft);
  UiBuilder::Label("AndroidHeading", *p, {20, 130, 296, 30}, u"Android", 20, dim);
  m_AndroidStatus = UiBuilder::Label("AndroidStatus", *p, {20, 70, 296, 56}, u"等待连接… waiting", 18, ColorF::White(), TextAnchor::UpperLeft);
  UiBuilder::Label("Count", *p, {20, 16, 296, 40},
        Utf8ToUtf16(std::to_string(m_MessageCount) + " 条消息 · " + std::to_string(m_MaskedCount) + " 条已过滤 filtered"),
        16, dim);

  UiBuilder::Panel("InputBar", *root, {96, 24, 800, 56}, {0.14f, 0.16f, 0.22f, 1})->SetRaycastTarget(false);
  UiBuilder::Label("Placeholder", *root, {116, 24, 700, 56}, u"禁言中，暂时不能发言 · You are muted", 20, {0.45f, 0.48f, 0.56f, 1});
  // The send button is disabled while muted: not interactable, and grey.
  auto send = UiBuilder::Panel("SendButton", *root, {920, 24, 336, 56}, {0.20f, 0.66f, 0.33f, 1});
  auto button = send->Object().AddComponent<Button>();
  button->SetInteractable(false);
  auto caption = UiBuilder::Label("Caption", send->Object(), {0, 0, 0, 0}, u"发送 Send", 24, ColorF::White(),
                       TextAnchor::MiddleCenter);
  UiBuilder::Stretch(caption->Object());
  send->Object().AddComponent<CustomUIGrey>()->SetIsGray(true);
}

void ChatScreen::SelectTab(int index) { m_Tabs->SetFocusItem(index); }

// The single way to change the size: the value is clamped, stored, and then passed to the cells,
// the label and the slider. The null checks let it run before those exist; the stored size is then
// picked up when CreateList and CreatePanel build them.
void ChatScreen::SetChatFontSize(int size) {
  size = std::clamp(size, kMinFontSize, kMaxFontSize);
  m_FontSize = size;
  for (const auto& text : m_CellTexts) text->SetFontSize(size);
  // The shown cells again, for their emoji's size; the texts lay out again
  // at the new size by themselves.
  if (m_List)
    for (const auto& [cell, index] : m_List->m_kCurrentActiveIndex)
      if (cell->ActiveSelf()) Bind(cell, index);
  if (m_FontLabel) m_FontLabel->SetText(Utf8ToUtf16("字号 Text size: " + std::to_string(size)));
  // A notifying setter would call this method again through the slider's listener.
  if (m_FontSlider) m_FontSlider->SetValueWithoutNotify(static_cast<float>(size));
}

// Fills a pooled cell with line `index` of the selected tab. An index outside the list leaves the
// cell as it was, and a child that is not found is skipped. It also runs for cells already shown,
// after a change of text size, so it must be safe to repeat.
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
    // The resized markup goes to the cell while line.Text stays as loaded, so each change of size
    // starts from the original tags and rounding does not add up.
    text->SetText(WithEmojiFor(line.Text, m_FontSize));
    // ChatText keeps its pivot at the centre and its width at the text's:
    // keep the left edge beside the avatar.
    PlaceCellText(*text->GetRectTransform());
  }
}

// Logs the link and shows its name and data in the side panel; nothing is opened here. A missing
// attribute reads as an empty string, so such a link still counts as a click.
void ChatScreen::OnLink(const ChatText::HyperlinkInfo& link) {
  const std::string url = Utf16ToUtf8(link.GetHrefAttribute(Utf8ToUtf16(kLinkAttribute)).value_or(u""));
  const std::string name = Utf16ToUtf8(link.GetHrefAttribute(u"name").value_or(u""));
  ++m_LinkClicks;
  Log::Info("chat screen: link " + name + " clicked, " + kLinkAttribute + "=" + url);
  m_LinkStatus->SetText(Utf8ToUtf16(name + "\n" + url));
}

// Touches no UI object, so it can run on another thread than OnUpdate: it stores the note under
// the mutex and raises the flag.
void ChatScreen::OnAndroidConnect(EventObjects& objects) {
  // The pointer form of any_cast gives null for another type instead of throwing, so an event
  // without arguments, or with a first one that is not a std::string, ends as an empty note.
  const auto* detail = objects.empty() ? nullptr : std::any_cast<std::string>(&objects[0]);
  const std::string note = detail ? *detail : std::string();
  Log::Info("chat screen: Android reports " + std::string(AndroidCallback_Event::AndroidCallBack_ConnectSuccess) +
            (note.empty() ? "" : " (" + note + ")"));
  {
    std::lock_guard lock(m_AndroidMutex);
    m_AndroidNote = note;
  }
  // Raised after the note is stored, so an update that sees the flag finds this note or a newer
  // one.
  m_AndroidPending.store(true);
}

void ChatScreen::OnUpdate() {
  // The flag is cleared before the note is read. An event that arrives in between raises it again
  // and is shown at the next update, whereas clearing it afterwards could lose that event. Two
  // events before one update show the later note.
  if (!m_AndroidPending.exchange(false)) return;
  std::string note;
  {
    // Held just for the copy, so the thread that reports the event does not wait while the label
    // is set.
    std::lock_guard lock(m_AndroidMutex);
    note = m_AndroidNote;
  }
  m_AndroidStatus->SetText(Utf8ToUtf16("已连接 connected" + (note.empty() ? std::string() : "\n" + note)));
}

void ChatScreen::OnDestroy() {
  ResourceUpdate::Instance().OnResourceChanged().RemoveListener(m_ResourceListener);
  // The listener is bound to this object, so it must be gone before the object is. When Load or
  // Create threw before adding it, m_Listening is still false and there is nothing to remove.
  if (m_Listening) B2HEventLib::RemoveListener(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, m_AndroidListener);
}
