#include "module/chat_screen_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/rect_transform.h"
#include "module/chat_screen.h"
#include "richtext/chat_text.h"
#include "widgets/safe_area_adapter.h"
#include "widgets/virtual_list.h"

namespace {

// The fixed measures of the arrangement, in canvas units.
constexpr float kHeaderHeight = 84;
constexpr float kSideBarWidth = 72;
constexpr float kGap = 24;
constexpr float kColumnLeft = kSideBarWidth + kGap;
constexpr float kInputHeight = 56;
constexpr float kBodyBottom = kGap + kInputHeight + 16;  // above the input bar
constexpr float kTabsHeight = 64;
constexpr float kBodyTopGap = kHeaderHeight + 2 + 6 + kTabsHeight + 16;  // header, its line, tabs
constexpr float kTitleWidth = 700;
constexpr float kPickerHeight = 40;
constexpr float kSideLabelWidth = 160;
constexpr float kSideLabelSize = 32;
// In portrait the panel's children below this distance from its top go to
// the second column, moved up by kSecondColumnLift.
constexpr float kSecondColumnFrom = 160;
constexpr float kSecondColumnLift = 156;
// A child this close to the panel's floor stays on it.
constexpr float kFloor = 16;

std::shared_ptr<RectTransform> RectOf(SceneObject& root, const char* name) {
  auto object = root.FindChild(name);
  return object ? object->GetComponent<RectTransform>() : nullptr;
}

// From the parent's lower-left corner, as the screen builds its panels.
void Put(const std::shared_ptr<RectTransform>& t, RectF rect) {
  if (!t) return;
  t->SetAnchorMin({0, 0});
  t->SetAnchorMax({0, 0});
  t->SetPivot({0, 0});
  t->SetSizeDelta({rect.width, rect.height});
  t->SetAnchoredPosition({rect.x, rect.y});
}

}  // namespace

void ChatScreenLayout::OnUpdate() {
  const Vec2 screen{static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  const RectF safe = Screen::SafeArea();
  if (screen == m_LastScreen && safe == m_LastSafeArea) return;
  Refresh();
}

void ChatScreenLayout::Refresh() {
  SceneObject& root = Object();
  const int width = Screen::Width();
  const int height = Screen::Height();
  m_LastScreen = {static_cast<float>(width), static_cast<float>(height)};
  m_LastSafeArea = Screen::SafeArea();
  if (width <= 0 || height <= 0) return;  // a minimised window: nothing to fit
  if (!m_Captured) Capture();

  m_Portrait = height > width;
  auto canvas = GetComponent<Canvas>();
  if (auto scaler = GetComponent<CanvasScaler>()) {
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetScreenMatchMode(CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
    scaler->SetReferenceResolution(m_Portrait ? kPortraitReference : kLandscapeReference);
    scaler->SetMatchWidthOrHeight(m_Portrait ? 0.0f : 1.0f);
    scaler->Handle();
  }
  if (canvas) canvas->FitToScreen();  // the size in units now, not at the rebuild step
  const float scale = canvas ? canvas->ScaleFactor() : 1;
  const Vec2 units{static_cast<float>(width) / scale, static_cast<float>(height) / scale};

  // The guide the adapter insets (the panels' own parent when that carries
  // the adapter); the frame then takes in what the adapter leaves to others.
  SceneObject& panels = PanelsParent();
  std::shared_ptr<SceneObject> guide = panels.GetComponent<SafeAreaAdapter>() ? panels.shared_from_this() : root.FindChild(kSafeAreaName);
  if (!guide) {
    guide = SceneObject::Create(kSafeAreaName, root.shared_from_this());
    auto rect = guide->AddComponent<RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    guide->AddComponent<SafeAreaAdapter>();
  }
  guide->GetComponent<SafeAreaAdapter>()->Refresh();
  const auto guideRect = guide->GetComponent<RectTransform>();
  const RectF safe = m_LastSafeArea;
  const float left = std::max(guideRect->OffsetMin().x, std::max(0.0f, safe.x) / scale);
  const float right = std::max(-guideRect->OffsetMax().x, std::max(0.0f, static_cast<float>(width) - safe.x - safe.width) / scale);
  const float bottom = std::max(0.0f, safe.y) / scale;
  const float top = std::max(0.0f, static_cast<float>(height) - safe.y - safe.height) / scale;
  m_Frame = {left, bottom, std::max(0.0f, units.x - left - right), std::max(0.0f, units.y - bottom - top)};
  // Placed from the lower-left corner of the panels' parent.
  const Vec2 origin = &panels == &root ? Vec2{0, 0} : guideRect->OffsetMin();
  Arrange({m_Frame.x - origin.x, m_Frame.y - origin.y, m_Frame.width, m_Frame.height});
}

SceneObject& ChatScreenLayout::PanelsParent() {
  auto frame = Object().FindChild(kFrameName);
  return frame ? *frame : Object();
}

void ChatScreenLayout::Capture() {
  m_Captured = true;
  auto panel = RectOf(PanelsParent(), "SidePanel");
  if (!panel) return;
  m_PanelDesignHeight = panel->SizeDelta().y;
  for (const auto& child : panel->Object().Children()) {
    auto rect = child->GetComponent<RectTransform>();
    if (!rect) continue;
    const Vec2 size = rect->SizeDelta();
    const Vec2 at = rect->AnchoredPosition();
    m_PanelChildren.push_back({rect, {at.x - size.x * rect->Pivot().x, at.y - size.y * rect->Pivot().y, size.x, size.y}});
  }
}

void ChatScreenLayout::Arrange(RectF f) {
  SceneObject& root = PanelsParent();
  const float top = f.y + f.height;
  Put(RectOf(root, "Header"), {f.x, top - kHeaderHeight, f.width, kHeaderHeight});
  Put(RectOf(root, "HeaderLine"), {f.x, top - kHeaderHeight - 2, f.width, 2});
  const float titleWidth = std::min(kTitleWidth, f.width);
  Put(RectOf(root, "Title"), {f.x + (f.width - titleWidth) / 2, top - kHeaderHeight + 10, titleWidth, 64});
  const float sideHeight = f.height - kHeaderHeight - 2;
  Put(RectOf(root, "SideBar"), {f.x, f.y, kSideBarWidth, sideHeight});
  // The vertical label lays its column out from the element's centre (see
  // the screen's header): the column stands at the bar's middle.
  if (auto side = RectOf(root, "SideLabel"))
    side->SetAnchoredPosition({f.x + kSideBarWidth / 2 - (kSideLabelWidth / 2 - kSideLabelSize / 2), f.y + sideHeight / 2 + 5});

  const float columnX = f.x + kColumnLeft;
  const float bodyTop = top - kBodyTopGap;
  RectF list, panel, input, send;
  if (!m_Portrait) {
    const float panelX = f.x + f.width - kGap - kPanelWidth;
    const float columnWidth = std::max(0.0f, panelX - kGap - columnX);
    list = {columnX, f.y + kBodyBottom, columnWidth, bodyTop - (f.y + kBodyBottom)};
    panel = {panelX, list.y, kPanelWidth, list.height};
    input = {columnX, f.y + kGap, columnWidth, kInputHeight};
    send = {panelX, f.y + kGap, kPanelWidth, kInputHeight};
  } else {
    const float columnWidth = std::max(0.0f, f.x + f.width - kGap - columnX);
    panel = {columnX, f.y + kBodyBottom, columnWidth, kPortraitPanelHeight};
    list = {columnX, panel.y + panel.height + 16, columnWidth, bodyTop - (panel.y + panel.height + 16)};
    send = {columnX + columnWidth - kPortraitSendWidth, f.y + kGap, kPortraitSendWidth, kInputHeight};
    input = {columnX, f.y + kGap, std::max(0.0f, columnWidth - kPortraitSendWidth - 16), kInputHeight};
  }
  // An emoji picker, where the screen has one, stands along the list's foot.
  if (auto picker = RectOf(root, "EmojiPicker")) {
    Put(picker, {list.x, list.y, list.width, kPickerHeight});
    list.y += kPickerHeight + 4;
    list.height -= kPickerHeight + 4;
  }
  list.height = std::max(0.0f, list.height);
  Put(RectOf(root, "TabBar"), {columnX, top - kHeaderHeight - 8 - kTabsHeight, list.width, kTabsHeight});
  Put(RectOf(root, "ChatList"), list);
  Put(RectOf(root, "SidePanel"), panel);
  Put(RectOf(root, "InputBar"), input);
  Put(RectOf(root, "Placeholder"), {input.x + 20, input.y, std::max(0.0f, input.width - 40), input.height});
  Put(RectOf(root, "SendButton"), send);
  ArrangePanel(panel);
  FitCells(list.width);
}

void ChatScreenLayout::ArrangePanel(RectF panel) {
  const float column = m_Portrait ? panel.width / 2 : panel.width;
  for (const Designed& child : m_PanelChildren) {
    auto rect = child.Rect.lock();
    if (!rect) continue;
    const RectF d = child.Design;
    const float fromTop = m_PanelDesignHeight - (d.y + d.height);
    RectF at{d.x, panel.height - fromTop - d.height, d.width, d.height};
    if (d.y <= kFloor) {
      at.y = d.y;  // the message count keeps to the panel's floor
    } else if (m_Portrait && fromTop >= kSecondColumnFrom) {
      at.x = column + d.x - 8;
      at.y = panel.height - (fromTop - kSecondColumnLift) - d.height;
    }
    if (m_Portrait) at.width = std::max(0.0f, std::min(d.width, (at.x < column ? column : panel.width) - at.x - 12));
    rect->SetSizeDelta({at.width, at.height});
    rect->SetAnchoredPosition({at.x + at.width * rect->Pivot().x, at.y + at.height * rect->Pivot().y});
  }
}

void ChatScreenLayout::FitCells(float listWidth) {
  // The list's cells are as wide as the list but for its margins; their
  // texts wrap at the new width when the screen rebinds them.
  // Only a fixed-size list's cells: a list that stretches its cells to its
  // width fits them itself.
  auto content = PanelsParent().FindChild("ChatList/Content");
  if (!content || !content->GetComponent<VirtualList>()) return;
  const float cellWidth = std::max(120.0f, listWidth - 16);
  int fontSize = 0;
  for (const auto& cell : content->Children()) {
    auto rect = cell->GetComponent<RectTransform>();
    if (!rect || rect->SizeDelta().x == cellWidth) continue;
    rect->SetSizeDelta({cellWidth, rect->SizeDelta().y});
    if (auto name = cell->FindChild("Name"))
      if (auto nameRect = name->GetComponent<RectTransform>()) nameRect->SetSizeDelta({cellWidth - 80, nameRect->SizeDelta().y});
    if (auto text = cell->FindChild("Text"))
      if (auto chat = text->GetComponent<ChatText>()) {
        chat->SetTargetWidth(cellWidth - 80);
        fontSize = chat->FontSize();
      }
  }
  if (fontSize == 0) return;
  if (auto screen = GetComponent<ChatScreen>()) screen->SetChatFontSize(fontSize);  // rebinds the shown cells
}
