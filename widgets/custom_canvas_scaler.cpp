/*
 * Computes a canvas's scale factor: OnEnable caches the Canvas, and HandleScaleWithScreenSize
 * picks the size to measure, turns it into one ratio by match mode and hands that to the base's
 * setters.
 */
#include "widgets/custom_canvas_scaler.h"

#include <algorithm>
#include <cmath>

#include "engine/component_registry.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/display.h"

SHELL_REGISTER_COMPONENT(CustomCanvasScaler);

void CustomCanvasScaler::OnEnable() {
  // Cached before the base hook runs, so a scale computed inside that hook finds the canvas
  // instead of returning early.
  mCanvas = GetComponent<Canvas>();
  CanvasScaler::OnEnable();
}

void CustomCanvasScaler::HandleScaleWithScreenSize() {
  if (!mCanvas) return;  // the base calls in before OnEnable only on a misconfigured object
  Vec2 size{static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  if (mCanvas->GetRenderMode() == RenderMode::ScreenSpaceCamera) {
    const RectF pixels = mCanvas->PixelRect();
    size = {pixels.width, pixels.height};
  }
  if (const int d = mCanvas->TargetDisplay(); d > 0 && d < Display::Count()) size = Display(d).RenderingSize();

  const Vec2 reference = ReferenceResolution();
  float scale = 0;
  switch (GetScreenMatchMode()) {
    case ScreenMatchMode::MatchWidthOrHeight: {
      // Blending logarithms lets opposite ratios cancel: twice the reference width and half its
      // height at match 0.5 give 2 ^ (1 + (-1 - 1) * 0.5) = 1, where a plain average would give
      // 1.25.
      const auto lw = static_cast<float>(std::log2(static_cast<double>(size.x) / reference.x));
      const auto lh = static_cast<float>(std::log2(static_cast<double>(size.y) / reference.y));
      const float t = std::clamp(MatchWidthOrHeight(), 0.0f, 1.0f);
      scale = std::pow(kLogBase, lw + (lh - lw) * t);
      break;
    }
    case ScreenMatchMode::Expand:
      scale = std::min(size.x / reference.x, size.y / reference.y);
      break;
    case ScreenMatchMode::Shrink:
      scale = std::max(size.x / reference.x, size.y / reference.y);
      break;
  }
  SetScaleFactor(scale);
  SetReferencePixelsPerUnit(ReferencePixelsPerUnit());
}
