#pragma once
// SafeAreaAdapter: insets a UI element from the left and right screen edges
// by the width of the unsafe border (a notch, rounded corners), so the
// module's panels stay clear of it in either landscape orientation.
//
//   auto adapter = panel->AddComponent<SafeAreaAdapter>();   // stretched panel
//   adapter->IsAutoAdapte = false;                           // or: a fixed inset
//   adapter->m_kScale = 30;                                  // screen pixels
//
// At start, with k = 750 / screen height: inset = max(|safeArea.xMin|,
// |safeArea.xMax - screen width|) * k when IsAutoAdapte, m_kScale * k
// otherwise; offset min = (inset, 0), offset max = (-inset, 0). Both sides
// get the same inset (the larger border), the vertical offsets are 0, and a
// later change of screen or orientation is not followed.
//
// Without a RectTransform on its object the start hook throws
// std::logic_error (the frame loop logs it). Settings: "IsAutoAdapte",
// "m_kScale". Main thread only.
//
// Cost: one inset computation at start; nothing per frame.

#include <memory>

#include "engine/component.h"

class RectTransform;

class SafeAreaAdapter : public Component {
 public:
  static constexpr bool kDefaultIsAutoAdapte = true;
  static constexpr float kDefaultScale = 0;
  // The design height the inset is measured in.
  static constexpr float kDesignHeight = 750;

  bool IsAutoAdapte = kDefaultIsAutoAdapte;
  float m_kScale = kDefaultScale;
  std::shared_ptr<RectTransform> rectTrans;

 protected:
  void OnStart() override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void RefreshParams();
};
