#pragma once
// Canvas: the root of a tree of UI elements drawn together.
//
//   auto ui = SceneObject::Create("Canvas", app);
//   auto canvas = ui->AddComponent<Canvas>();     // adds the RectTransform
//   canvas->SetScaleFactor(2);                    // 1280x720 screen -> 640x360 units
//
// A root canvas (no enabled canvas above it) in a screen-space mode covers
// the screen: its element is sized to the screen divided by the scale factor,
// its object is scaled by the scale factor and centred on the screen, so that
// world space is screen pixels (x right, y up, origin lower-left). The rebuild
// step re-applies this every frame, so a change of the screen's size shows
// in the next frame. ScreenSpaceCamera canvases are placed the same way;
// world-space canvases are left where their object is. A canvas below
// another one is an ordinary element of its root.
//
// Raycasting and drawing order root canvases by SortingOrder, then scene
// order; within a canvas, elements later in scene order are on top.

#include <memory>

#include "core/types.h"
#include "engine/component.h"

class RectTransform;

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Component {
 public:
  [[nodiscard]] RenderMode GetRenderMode() const noexcept { return m_RenderMode; }
  void SetRenderMode(RenderMode mode);
  // Units per pixel divisor of a screen-space root canvas (a canvas scaler
  // sets it). Must be above 0: throws std::invalid_argument otherwise.
  [[nodiscard]] float ScaleFactor() const noexcept { return m_ScaleFactor; }
  void SetScaleFactor(float factor);
  // Sprite pixels per unit the canvas is designed for (default 100).
  [[nodiscard]] float ReferencePixelsPerUnit() const noexcept { return m_ReferencePixelsPerUnit; }
  void SetReferencePixelsPerUnit(float value) noexcept { m_ReferencePixelsPerUnit = value; }
  [[nodiscard]] int TargetDisplay() const noexcept { return m_TargetDisplay; }
  void SetTargetDisplay(int display) noexcept { m_TargetDisplay = display; }
  [[nodiscard]] int SortingOrder() const noexcept { return m_SortingOrder; }
  void SetSortingOrder(int order) noexcept { m_SortingOrder = order; }
  // Snap text and images to whole pixels.
  [[nodiscard]] bool PixelPerfect() const noexcept { return m_PixelPerfect; }
  void SetPixelPerfect(bool value) noexcept { m_PixelPerfect = value; }

  [[nodiscard]] bool IsRootCanvas() const;
  // The topmost enabled canvas of this canvas's tree (itself when root).
  [[nodiscard]] std::shared_ptr<Canvas> RootCanvas() const;
  // The area the root canvas covers on screen, in pixels: the whole screen
  // for screen-space canvases; the bounds of the element's world corners for
  // world-space ones.
  [[nodiscard]] RectF PixelRect() const;

  // Sizes and places a screen-space root canvas over the screen (see above);
  // nothing for other canvases.
  void FitToScreen();

 protected:
  void OnCreated() override;
  void OnEnable() override { FitToScreen(); }
  // Settings: "renderMode" ("ScreenSpaceOverlay", "ScreenSpaceCamera",
  // "WorldSpace"), "scaleFactor", "referencePixelsPerUnit", "targetDisplay",
  // "sortingOrder", "pixelPerfect".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  RenderMode m_RenderMode = RenderMode::ScreenSpaceOverlay;
  float m_ScaleFactor = 1;
  float m_ReferencePixelsPerUnit = 100;
  int m_TargetDisplay = 0;
  int m_SortingOrder = 0;
  bool m_PixelPerfect = false;
};
