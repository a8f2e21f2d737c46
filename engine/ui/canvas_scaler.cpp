/*
 * Computes a scale factor and reference pixels per unit from the screen and pushes both into the
 * Canvas on the same object. Handle() is the entry: it picks one of three calculations by scale
 * mode, and each ends in the two private setters. Settings read by Deserialize() are only stored,
 * so they reach the canvas at the next Handle().
 */
#include "engine/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>

#include "engine/component_registry.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(CanvasScaler);

std::shared_ptr<Canvas> CanvasScaler::RootCanvasHere() const {
  auto canvas = GetComponent<Canvas>();
  return canvas && canvas->IsRootCanvas() ? canvas : nullptr;
}

void CanvasScaler::Handle() {
  // A nested canvas follows its root's scale, so a scaler on one has no effect.
  if (!RootCanvasHere()) return;
  switch (m_ScaleMode) {
    case ScaleMode::ConstantPixelSize: HandleConstantPixelSize(); break;
    case ScaleMode::ScaleWithScreenSize: HandleScaleWithScreenSize(); break;
    case ScaleMode::ConstantPhysicalSize: HandleConstantPhysicalSize(); break;
  }
}

void CanvasScaler::HandleConstantPixelSize() {
  SetScaleFactor(m_ScaleFactor);
  SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

void CanvasScaler::HandleScaleWithScreenSize() {
  const Vec2 screen{static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  const Vec2 ratio{screen.x / m_ReferenceResolution.x, screen.y / m_ReferenceResolution.y};
  // Stays 0 if no case matches, and SetScaleFactor() then ignores it.
  float factor = 0;
  switch (m_ScreenMatchMode) {
    case ScreenMatchMode::MatchWidthOrHeight: {
      const float logWidth = std::log(ratio.x) / std::log(kLogBase);
      const float logHeight = std::log(ratio.y) / std::log(kLogBase);
      const float t = std::clamp(m_MatchWidthOrHeight, 0.0f, 1.0f);
      // Blends the ratios in log space, so doubling one axis and halving the other cancel out:
      // ratios 2 and 0.5 at t = 0.5 give 1, where a plain average gives 1.25. At t = 0 the width
      // alone decides, at t = 1 the height.
      factor = std::pow(kLogBase, logWidth + (logHeight - logWidth) * t);
      break;
    }
    // For a 640x1440 reference on a 1280x720 screen the ratios are 2 and 0.5. Expand takes 0.5, a
    // canvas of 2560x1440 units, never smaller than the reference on either axis; Shrink takes 2,
    // giving 640x360, never larger.
    case ScreenMatchMode::Expand: factor = std::min(ratio.x, ratio.y); break;
    case ScreenMatchMode::Shrink: factor = std::max(ratio.x, ratio.y); break;
  }
  SetScaleFactor(factor);
  SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

void CanvasScaler::HandleConstantPhysicalSize() {
  // A screen that reports no density uses the configured fallback.
  const float dpi = Screen::Dpi() > 0 ? Screen::Dpi() : m_FallbackScreenDpi;
  // Number of the chosen units in one inch. At 144 dpi, points give 144 / 72 = 2 pixels per canvas
  // unit; a reference of 100 with a sprite density of 96 becomes 100 * 72 / 96 = 75.
  float unitDpi = 1;
  switch (m_PhysicalUnit) {
    case Unit::Centimeters: unitDpi = 2.54f; break;
    case Unit::Millimeters: unitDpi = 25.4f; break;
    case Unit::Inches: unitDpi = 1; break;
    case Unit::Points: unitDpi = 72; break;
    case Unit::Picas: unitDpi = 6; break;
  }
  SetScaleFactor(dpi / unitDpi);
  SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit * unitDpi / m_DefaultSpriteDpi);
}

void CanvasScaler::SetScaleFactor(float factor) {
  auto canvas = GetComponent<Canvas>();
  // Canvas::SetScaleFactor() throws on 0 or less. A zero screen side or reference side can produce
  // 0, infinity or NaN above; such factors are dropped and the canvas keeps its last one.
  if (canvas && factor > 0 && std::isfinite(factor)) canvas->SetScaleFactor(factor);
}

void CanvasScaler::SetReferencePixelsPerUnit(float value) {
  if (auto canvas = GetComponent<Canvas>()) canvas->SetReferencePixelsPerUnit(value);
}

void CanvasScaler::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.ReadEnum("uiScaleMode", m_ScaleMode,
                {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                 {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
                 {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}});
  read.Read("scaleFactor", m_ScaleFactor);
  read.Read("referencePixelsPerUnit", m_ReferencePixelsPerUnit);
  read.Read("referenceResolution", m_ReferenceResolution);
  read.ReadEnum("screenMatchMode", m_ScreenMatchMode,
                {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                 {"Expand", ScreenMatchMode::Expand},
                 {"Shrink", ScreenMatchMode::Shrink}});
  read.Read("matchWidthOrHeight", m_MatchWidthOrHeight);
  read.ReadEnum("physicalUnit", m_PhysicalUnit,
                {{"Centimeters", Unit::Centimeters}, {"Millimeters", Unit::Millimeters}, {"Inches", Unit::Inches},
                 {"Points", Unit::Points}, {"Picas", Unit::Picas}});
  read.Read("fallbackScreenDPI", m_FallbackScreenDpi);
  read.Read("defaultSpriteDPI", m_DefaultSpriteDpi);
}
