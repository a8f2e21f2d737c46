#pragma once
// CameraAdaper: keeps the UI camera's visible area inside the design's aspect
// range, 1334:750 to 1600:750, with bars above and below on narrower screens
// and left and right on wider ones; and tells the module the design width of
// the canvas for this screen.
//
//   uiCamera->AddComponent<CameraAdaper>();           // beside the UI Camera
//   float w = CameraAdaper::RealWidth();              // 2340 x 1080: 1600
//   float h = CameraAdaper::RealHeight();             // always 750
//
// With a = screen width / height (floats):
//   a < kMinAspect: viewport height = W / ((H / 750) * 1334), y = (1 - height) / 2
//   a > kMaxAspect: viewport width = H / ((W / 1600) * 750), x = (1 - width) / 2
//   otherwise the whole screen (0, 0, 1, 1).
// RealWidth: 1334 below the range, 1600 above it, a * 750 inside.
// The viewport is set once, at start; a later change of screen size is not
// followed. Without a Camera on its object the start hook throws
// std::logic_error (the frame loop logs it) and nothing else happens.
// No settings. Main thread only.
//
// Cost: one viewport computation at start; RealWidth and RealHeight are a few
// arithmetic operations on the screen size.

#include <memory>

#include "engine/component.h"

class Camera;

class CameraAdaper : public Component {
 public:
  static constexpr float CANVAS_STANDARD_HEIGHT = 750;
  static constexpr float CANVAS_STANDARD_WIGHT = 1334;
  static constexpr float CANVAS_STANDARD_MAX_WIGHT = 1600;
  // 1334 / 750 and 1600 / 750 as 32-bit floats.
  static constexpr float kMinAspect = 1.7786666f;
  static constexpr float kMaxAspect = 2.1333334f;

  [[nodiscard]] static float RealHeight() noexcept { return CANVAS_STANDARD_HEIGHT; }
  [[nodiscard]] static float RealWidth();

  std::shared_ptr<Camera> mainCamera;

 protected:
  void OnStart() override;

 private:
  void RefreshRect();
};
