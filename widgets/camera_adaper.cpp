/*
 * Fits the camera's viewport to the allowed aspect range once at start, while the static RealWidth
 * measures the screen afresh on every call and so needs no started instance.
 */
#include "widgets/camera_adaper.h"

#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"

SHELL_REGISTER_COMPONENT(CameraAdaper);

namespace {

float Aspect() { return static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height()); }

}  // namespace

float CameraAdaper::RealWidth() {
  const float a = Aspect();
  if (a > kMaxAspect) return CANVAS_STANDARD_MAX_WIGHT;
  if (a < kMinAspect) return CANVAS_STANDARD_WIGHT;
  return a * CANVAS_STANDARD_HEIGHT;
}

void CameraAdaper::OnStart() {
  mainCamera = GetComponent<Camera>();
  if (!mainCamera) throw std::logic_error("CameraAdaper on \"" + Object().Path() + "\" needs a Camera on the same object");
  RefreshRect();
}

void CameraAdaper::RefreshRect() {
  const float a = Aspect();
  const auto w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
  RectF viewport{0, 0, 1, 1};
  if (a < kMinAspect) {
    // The share of the screen's height the design needs: at 1024 x 768 it would be 1.024 * 1334 =
    // 1366 pixels wide, so height is 1024 / 1366 = 0.75 and y 0.125.
    viewport.height = w / ((h / CANVAS_STANDARD_HEIGHT) * CANVAS_STANDARD_WIGHT);
    viewport.y = (1 - viewport.height) * 0.5f;
  } else if (a > kMaxAspect) {
    viewport.width = h / ((w / CANVAS_STANDARD_MAX_WIGHT) * CANVAS_STANDARD_HEIGHT);
    viewport.x = (1 - viewport.width) * 0.5f;
  }
  mainCamera->SetRect(viewport);
}
