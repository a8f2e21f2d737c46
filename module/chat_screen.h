#pragma once
// ChatScreen: the sample module's game screen, a world chat built from the
// shell's library the way a game module builds its UI. Launch.Start makes
// it; it lives on its own root canvas "ChatScreen" of the current scene.
//
//   auto screen = ChatScreen::Build(Engine::Current().Res());   // under a new root canvas
//   screen->SelectTab(1);                                        // the guild channel
//
// What draws each piece, top to bottom:
//   title          OutLineText, outlined gold on the header bar
//   side label     OutLineText with IsVirtical, one column down the left edge
//   channel tabs   CustomScrollRect carousel of Buttons; the focused tab is
//                  the largest, a click or a swipe picks the channel
//   the chat       ScrollRect + ClipRect viewport over a VirtualList of
//                  kPoolLines cells, each a bubble Image, an avatar Image, a
//                  name Text and a ChatText; links log their data when clicked, emoji are
//                  inline images from the sprite sheet kEmojiSheet
//   text size      Slider (kMinFontSize..kMaxFontSize) over every cell's text
//   send button    a Button that is not interactable, greyed by CustomUIGrey
// Every message is filtered with a StringMatchEx loaded from the automaton
// file kKeywordsResource; masked characters show as kMaskChar (outside
// markup tags: a link's data and an image's name are never masked).
//
// Packaged files (Resources/): kMessagesResource {"messages": [{"channel",
// "sender", "text"}]}, text in chat markup; kKeywordsResource, the keyword
// automaton; kEmojiSheet ".png" and ".json". A missing or unreadable file
// throws std::runtime_error naming it, and nothing of the screen is left.
//
// Android: the screen listens on B2HEventLib for
// AndroidCallBack_ConnectSuccess. That broadcast may arrive on any thread, so
// the listener only logs and notes the event; the next frame shows it.
//
// Main thread only, except the Android listener as said.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/b2h_event_lib.h"
#include "core/types.h"
#include "engine/component.h"
#include "keywords/string_match_ex.h"
#include "richtext/chat_text.h"

class CustomScrollRect;
class Resources;
class SceneObject;
class Slider;
class SpriteSheet;
class Text;
class VirtualList;

class ChatScreen : public Component {
 public:
  static constexpr const char* kMessagesResource = "Chat/messages";  // a settings asset: Chat/messages.json
  static constexpr const char* kKeywordsResource = "Chat/words.kwa";
  static constexpr const char* kEmojiSheet = "Chat/emoji";
  static constexpr const char* kRootName = "ChatScreen";
  // Cells in the list's pool: the view shows about six and a half lines of
  // kCellStep; the rest covers a glide between two list passes.
  static constexpr int kPoolLines = 11;
  static constexpr Vec2 kCellSize{784, 76};
  static constexpr float kCellGap = 6;
  static constexpr int kDefaultFontSize = 21;
  static constexpr int kMinFontSize = 16;
  static constexpr int kMaxFontSize = 24;
  static constexpr char16_t kMaskChar = u'*';
  static constexpr const char* kLinkAttribute = "url";

  // One message as a cell shows it: the name line (channel and sender, in
  // colour tags), the filtered chat markup, avatar colour and letter.
  struct Line {
    std::u16string Name;
    std::u16string Text;
    ColorF Avatar;
    std::u16string Initial;
    std::string Channel;
    bool operator==(const Line&) const = default;
  };

  // The channels, in tab order; "world" shows every message.
  static const std::vector<std::string>& Channels();

  // Builds the screen from `resources` in the current engine's scene,
  // replacing one built before.
  static std::shared_ptr<ChatScreen> Build(const Resources& resources);
  // The screen of the current scene, or nullptr.
  [[nodiscard]] static std::shared_ptr<ChatScreen> Current();

  // `text` with the keyword matches outside markup tags masked.
  [[nodiscard]] static std::u16string Filter(const StringMatchEx& matcher, std::u16string_view text);

  void SelectTab(int index);
  void SetChatFontSize(int size);

  [[nodiscard]] int SelectedTab() const noexcept { return m_Tab; }
  [[nodiscard]] const std::vector<Line>& Messages(int tab) const { return *m_Lines.at(static_cast<std::size_t>(tab)); }
  [[nodiscard]] std::size_t MessageCount() const noexcept { return m_MessageCount; }
  [[nodiscard]] std::size_t MaskedMessageCount() const noexcept { return m_MaskedCount; }
  [[nodiscard]] int LinkClicks() const noexcept { return m_LinkClicks; }
  [[nodiscard]] const std::shared_ptr<VirtualList>& List() const noexcept { return m_List; }
  // The word filter; a new "words.kwa" from the server (ResourceUpdate)
  // replaces it while the screen runs, for the messages filtered after it.
  [[nodiscard]] const StringMatchEx& WordFilter() const noexcept { return m_Filter; }
  static constexpr const char* kWordsUpdateName = "words.kwa";

 protected:
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void Load(const Resources& resources);
  void Create();
  void CreateHeader(const std::shared_ptr<SceneObject>& root);
  void CreateTabs(const std::shared_ptr<SceneObject>& root);
  void CreateList(const std::shared_ptr<SceneObject>& root);
  void CreatePanel(const std::shared_ptr<SceneObject>& root);
  void Bind(const std::shared_ptr<SceneObject>& cell, int index);
  void OnLink(const ChatText::HyperlinkInfo& link);
  void OnAndroidConnect(EventObjects& objects);

  StringMatchEx m_Filter;
  std::uint64_t m_ResourceListener = 0;  // on ResourceUpdate, removed with the screen
  std::shared_ptr<SpriteSheet> m_Emoji;
  std::vector<std::shared_ptr<std::vector<Line>>> m_Lines;  // per tab; the list holds the shown one
  std::size_t m_MessageCount = 0;
  std::size_t m_MaskedCount = 0;
  int m_Tab = 0;
  bool m_TabShown = false;
  int m_FontSize = kDefaultFontSize;
  int m_LinkClicks = 0;

  std::shared_ptr<VirtualList> m_List;
  std::shared_ptr<CustomScrollRect> m_Tabs;
  std::vector<std::shared_ptr<SceneObject>> m_TabObjects;
  std::vector<std::shared_ptr<ChatText>> m_CellTexts;
  std::shared_ptr<Slider> m_FontSlider;
  std::shared_ptr<Text> m_FontLabel;
  std::shared_ptr<Text> m_LinkStatus;
  std::shared_ptr<Text> m_AndroidStatus;

  // Written by the Android listener's thread, read by the frame.
  std::mutex m_AndroidMutex;
  std::string m_AndroidNote;
  std::atomic<bool> m_AndroidPending{false};
  EventAction m_AndroidListener;
  bool m_Listening = false;
};
