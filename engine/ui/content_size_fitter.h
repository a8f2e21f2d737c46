#pragma once
// ContentSizeFitter: sizes its own element to the element's minimum or
// preferred layout size on each axis it fits (the sizes of the
// LayoutElements on the same object: a Text's text, a layout group's
// children).
//
//   auto fitter = list->AddComponent<ContentSizeFitter>();
//   fitter->SetVerticalFit(FitMode::PreferredSize);   // the content grows with its rows
//
// An axis left Unconstrained (the default on both) is not touched. The
// element keeps its anchors and pivot, so it grows away from the pivot. The
// fitter runs in the layout rebuild before the groups of its object place
// their children, so they see the fitted size; it is marked dirty when a
// setting changes and when a Text or group on its object changes.
//
// Main thread only.

#include "engine/component.h"
#include "engine/ui/layout_controller.h"

enum class FitMode { Unconstrained, MinSize, PreferredSize };

class ContentSizeFitter : public Component, public LayoutController {
 public:
  static constexpr FitMode kDefaultFit = FitMode::Unconstrained;

  [[nodiscard]] FitMode HorizontalFit() const noexcept { return m_HorizontalFit; }
  void SetHorizontalFit(FitMode mode);
  [[nodiscard]] FitMode VerticalFit() const noexcept { return m_VerticalFit; }
  void SetVerticalFit(FitMode mode);

  void SetLayoutHorizontal() override { Fit(0); }
  void SetLayoutVertical() override { Fit(1); }
  [[nodiscard]] bool ControlsOwnSize() const noexcept override { return true; }

 protected:
  void OnCreated() override;
  void OnEnable() override { SetLayoutDirty(); }
  // Settings: "horizontalFit", "verticalFit": "Unconstrained", "MinSize",
  // "PreferredSize".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void Fit(int axis);

  FitMode m_HorizontalFit = kDefaultFit;
  FitMode m_VerticalFit = kDefaultFit;
};
