#pragma once
// CustomCanvasScaler: the canvas scaler for a camera-drawn canvas whose
// camera is letterboxed (CameraAdaper): in ScaleWithScreenSize mode it
// measures the canvas's own pixel rectangle instead of the whole screen, so
// the design fills the bars-free area exactly.
//
//   auto scaler = canvasObject->AddComponent<CustomCanvasScaler>();
//   scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
//   scaler->SetReferenceResolution({1334, 750});
//
// Size measured: the canvas's pixel rectangle in ScreenSpaceCamera mode, the
// screen otherwise; a canvas aimed at display d (0 < d < Display::Count())
// takes that display's rendering size instead. Then, by match mode:
// MatchWidthOrHeight 2 ^ lerp(log2(w / rw), log2(h / rh), match clamped to
// 0..1) (the logs in double, kept as float), Expand the smaller ratio,
// Shrink the larger. The base applies the factor and the reference pixels
// per unit. Settings: the base scaler's. Main thread only.
//
// Cost: per update hook the base scaler's (a few multiplications, two
// logarithms); the canvas marks its graphics dirty only when the factor
// changes.

#include <memory>

#include "engine/ui/canvas_scaler.h"

class CustomCanvasScaler : public CanvasScaler {
 public:
  static constexpr float kLogBase = 2;

  std::shared_ptr<Canvas> mCanvas;

 protected:
  void OnEnable() override;
  void HandleScaleWithScreenSize() override;
};
