#pragma once
// ChatScreenLayout: fits the chat screen to the screen it is shown on, of
// any size and either orientation, clear of notches, and again whenever the
// screen changes (a window resized, a phone turned).
//
//   root->AddComponent<CanvasScaler>();
//   auto layout = root->AddComponent<ChatScreenLayout>();   // after the screen's panels exist
//   layout->Refresh();                                       // now; later frames follow the screen
//
// Scale: the root's CanvasScaler in ScaleWithScreenSize mode, matching the
// screen's shorter side to kDesignShortSide units: landscape against
// kLandscapeReference matching the height, portrait against
// kPortraitReference matching the width. So text and controls keep one
// physical proportion to the screen's short side, and the long side gets
// the extra room (a 2436 x 1125 phone shows 1624 x 750 units).
//
// Safe area: a stretched guide object kSafeAreaName carries the shell's
// SafeAreaAdapter, which insets it from the left and right edges by the
// wider unsafe border (both sides alike, so the layout stays centred). The
// panels are placed inside that guide, further inset by whatever part of the
// screen's safe area it does not cover (the top and bottom borders, and the
// sides in portrait, where the adapter's landscape measure falls short).
// Only the background stays under the notch.
//
// Arrangement (units; H the safe frame's height, W its width):
//   landscape  header across the top, the vertical side bar at the left,
//              the tabs, the list and the input bar in one column, the
//              settings panel and the send button in a 336-wide column at
//              the right; the list takes all the room the screen adds.
//   portrait   header, side bar and tabs as in landscape; the settings panel
//              becomes a band of two columns under the list, above the
//              input bar and a narrower send button.
// The panel's children keep their distance from its top (the message count
// stays at its bottom), so a taller or shorter panel keeps them in place.
//
// Cost: Refresh lays out a few dozen rectangles; the per-frame check
// compares the screen's size and safe area with the last ones and does
// nothing when they are unchanged. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "engine/component.h"

class RectTransform;
class SceneObject;

class ChatScreenLayout : public Component {
 public:
  static constexpr float kDesignShortSide = 750;
  static constexpr Vec2 kLandscapeReference{1334, 750};
  static constexpr Vec2 kPortraitReference{750, 1334};
  static constexpr const char* kSafeAreaName = "SafeArea";
  // The panels stand on the root, or on this child of it when the screen
  // groups them (with the adapter on the group: then it is the guide).
  static constexpr const char* kFrameName = "Frame";
  static constexpr float kPanelWidth = 336;
  static constexpr float kPortraitPanelHeight = 236;
  static constexpr float kPortraitSendWidth = 180;

  // Scales and lays the screen out for the current screen now.
  void Refresh();
  // The rectangle, in the root canvas's units from its lower-left corner,
  // that the panels stand in: the screen's safe area in those units.
  [[nodiscard]] RectF SafeFrame() const noexcept { return m_Frame; }
  [[nodiscard]] bool Portrait() const noexcept { return m_Portrait; }

 protected:
  void OnUpdate() override;

 private:
  struct Designed {
    std::weak_ptr<RectTransform> Rect;
    RectF Design;  // where it stood in the settings panel as built
  };
  SceneObject& PanelsParent();
  void Capture();
  void Arrange(RectF frame);
  void ArrangePanel(RectF panel);
  void FitCells(float listWidth);

  bool m_Captured = false;
  std::vector<Designed> m_PanelChildren;
  float m_PanelDesignHeight = 0;
  Vec2 m_LastScreen{-1, -1};
  RectF m_LastSafeArea{};
  RectF m_Frame{};
  bool m_Portrait = false;
};
