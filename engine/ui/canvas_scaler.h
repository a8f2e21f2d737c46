#pragma once
// CanvasScaler: sets the scale factor of the root canvas on its object, so
// that a UI designed for one screen fits others.
//
//   auto scaler = canvasObject->AddComponent<CanvasScaler>();
//   scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
//   scaler->SetReferenceResolution({1334, 750});   // the design; 2668 x 1500 gives factor 2
//
// Modes:
//   ConstantPixelSize     factor = ScaleFactor() (default 1): one unit is
//                         that many pixels on every screen.
//   ScaleWithScreenSize   from the screen size against ReferenceResolution():
//                         MatchWidthOrHeight blends the width and height
//                         ratios on a log scale (base kLogBase): factor =
//                         2 ^ lerp(log2(w / rw), log2(h / rh), match), match
//                         clamped to 0..1 (0 = width, 1 = height);
//                         Expand takes the smaller ratio (the whole design
//                         stays visible), Shrink the larger (the design fills
//                         the screen).
//   ConstantPhysicalSize  factor = screen dpi / the unit's dots per inch
//                         (FallbackScreenDpi() when the screen reports 0), so
//                         one unit has that physical size.
// Each mode also sets the canvas's reference pixels per unit: the scaler's
// ReferencePixelsPerUnit(), in the physical mode times the unit's dots per
// inch over DefaultSpriteDpi() (refPPU * unitDpi / spriteDpi: points at the
// default 96 sprite dpi give 100 * 72 / 96 = 75).
//
// When: on enable and in every update hook (so a change of the screen shows
// in the same frame, before the rebuild step fits the canvas). Only a root
// canvas is scaled; on a nested one the scaler does nothing. A factor that
// is not above 0 (a zero screen or reference) is not applied.
//
// Cost: a few multiplications per update hook; the canvas marks its graphics
// dirty only when the factor changes. Main thread only.
//
// Overriding: the three Handle* methods are virtual (a subclass can measure
// the screen differently); SetScaleFactor and SetReferencePixelsPerUnit are
// what they call.

#include <memory>

#include "core/types.h"
#include "engine/component.h"

class Canvas;

class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
  enum class Unit { Centimeters, Millimeters, Inches, Points, Picas };

  static constexpr ScaleMode kDefaultScaleMode = ScaleMode::ConstantPixelSize;
  static constexpr float kDefaultScaleFactor = 1;
  static constexpr float kDefaultReferencePixelsPerUnit = 100;
  static constexpr Vec2 kDefaultReferenceResolution{800, 600};
  static constexpr ScreenMatchMode kDefaultScreenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  static constexpr float kDefaultMatchWidthOrHeight = 0;
  static constexpr Unit kDefaultPhysicalUnit = Unit::Points;
  static constexpr float kDefaultFallbackScreenDpi = 96;
  static constexpr float kDefaultSpriteDpi = 96;
  // The base of the width/height blend.
  static constexpr float kLogBase = 2;

  [[nodiscard]] ScaleMode UiScaleMode() const noexcept { return m_ScaleMode; }
  void SetUiScaleMode(ScaleMode mode) noexcept { m_ScaleMode = mode; }
  [[nodiscard]] float ScaleFactor() const noexcept { return m_ScaleFactor; }
  void SetScaleFactorSetting(float factor) noexcept { m_ScaleFactor = factor; }
  [[nodiscard]] float ReferencePixelsPerUnit() const noexcept { return m_ReferencePixelsPerUnit; }
  void SetReferencePixelsPerUnitSetting(float value) noexcept { m_ReferencePixelsPerUnit = value; }
  [[nodiscard]] Vec2 ReferenceResolution() const noexcept { return m_ReferenceResolution; }
  void SetReferenceResolution(Vec2 value) noexcept { m_ReferenceResolution = value; }
  [[nodiscard]] ScreenMatchMode GetScreenMatchMode() const noexcept { return m_ScreenMatchMode; }
  void SetScreenMatchMode(ScreenMatchMode mode) noexcept { m_ScreenMatchMode = mode; }
  [[nodiscard]] float MatchWidthOrHeight() const noexcept { return m_MatchWidthOrHeight; }
  void SetMatchWidthOrHeight(float value) noexcept { m_MatchWidthOrHeight = value; }
  [[nodiscard]] Unit PhysicalUnit() const noexcept { return m_PhysicalUnit; }
  void SetPhysicalUnit(Unit unit) noexcept { m_PhysicalUnit = unit; }
  [[nodiscard]] float FallbackScreenDpi() const noexcept { return m_FallbackScreenDpi; }
  void SetFallbackScreenDpi(float dpi) noexcept { m_FallbackScreenDpi = dpi; }
  [[nodiscard]] float DefaultSpriteDpi() const noexcept { return m_DefaultSpriteDpi; }
  void SetDefaultSpriteDpi(float dpi) noexcept { m_DefaultSpriteDpi = dpi; }

  // Applies the mode to the canvas now.
  void Handle();

 protected:
  virtual void HandleConstantPixelSize();
  virtual void HandleScaleWithScreenSize();
  virtual void HandleConstantPhysicalSize();
  // Sets the canvas's scale factor (ignored unless above 0) and reference
  // pixels per unit.
  void SetScaleFactor(float factor);
  void SetReferencePixelsPerUnit(float value);
  // The root canvas on this object; nullptr when none (or a nested one).
  [[nodiscard]] std::shared_ptr<Canvas> RootCanvasHere() const;

  void OnEnable() override { Handle(); }
  void OnUpdate() override { Handle(); }
  // Settings: "uiScaleMode" ("ConstantPixelSize", "ScaleWithScreenSize",
  // "ConstantPhysicalSize"), "scaleFactor", "referencePixelsPerUnit",
  // "referenceResolution" [w, h], "screenMatchMode" ("MatchWidthOrHeight",
  // "Expand", "Shrink"), "matchWidthOrHeight", "physicalUnit"
  // ("Centimeters", "Millimeters", "Inches", "Points", "Picas"),
  // "fallbackScreenDPI", "defaultSpriteDPI".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  ScaleMode m_ScaleMode = kDefaultScaleMode;
  float m_ScaleFactor = kDefaultScaleFactor;
  float m_ReferencePixelsPerUnit = kDefaultReferencePixelsPerUnit;
  Vec2 m_ReferenceResolution = kDefaultReferenceResolution;
  ScreenMatchMode m_ScreenMatchMode = kDefaultScreenMatchMode;
  float m_MatchWidthOrHeight = kDefaultMatchWidthOrHeight;
  Unit m_PhysicalUnit = kDefaultPhysicalUnit;
  float m_FallbackScreenDpi = kDefaultFallbackScreenDpi;
  float m_DefaultSpriteDpi = kDefaultSpriteDpi;
};
