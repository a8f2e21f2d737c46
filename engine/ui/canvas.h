#pragma once
// Canvas: the root of a tree of UI elements drawn together.
//
//   auto ui = SceneObject::Create("Canvas", app);
//   auto canvas = ui->AddComponent<Canvas>();     // adds the RectTransform
//   canvas->SetScaleFactor(2);                    // 1280x720 screen -> 640x360 units
//
// Render modes of a root canvas (no enabled canvas above it):
//   ScreenSpaceOverlay  covers its target display (display 0: the screen);
//                       world space is screen pixels (x right, y up, origin
//                       lower-left).
//   ScreenSpaceCamera   covers its WorldCamera's pixel rectangle (a
//                       letterboxed camera gives a smaller canvas) and sits
//                       PlaneDistance in front of the camera, scaled so that
//                       one canvas unit is ScaleFactor pixels; pointer
//                       events over it carry that camera. Without a live
//                       camera it behaves as an overlay.
//   WorldSpace          left where its object is.
// Its element is sized to PixelRect() divided by the scale factor and its
// object placed over that rectangle. The rebuild step re-applies this every
// frame, so a change of the screen or of the camera's viewport shows in the
// next frame. A canvas below another one is an ordinary element of its root.
//
//   canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
//   canvas->SetWorldCamera(camera);               // viewport (0, 0.125, 1, 0.75)
//   canvas->PixelRect();                          // 1280x720: (0, 90, 1280, 540)
//
// Constants:
//   kDefaultPlaneDistance   100  world units in front of the camera
//   kDefaultReferencePixelsPerUnit 100
//
// Setters that change how meshes look (scale factor, pixel perfect, render
// mode, camera) mark every graphic under the canvas dirty.
//
// Raycasting and drawing order root canvases by SortingOrder, then scene
// order; within a canvas, elements later in scene order are on top.
//
// Cost: the rebuild step fits each root canvas once per frame (a few setters
// that return early when nothing changed). Main thread only.

#include <memory>

#include "core/types.h"
#include "engine/component.h"

class Camera;
class RectTransform;
class SceneObject;

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Component {
 public:
  static constexpr float kDefaultPlaneDistance = 100;
  static constexpr float kDefaultReferencePixelsPerUnit = 100;

  [[nodiscard]] RenderMode GetRenderMode() const noexcept { return m_RenderMode; }
  void SetRenderMode(RenderMode mode);
  // Units per pixel divisor of a screen-space root canvas (a canvas scaler
  // sets it). Must be above 0: throws std::invalid_argument otherwise.
  [[nodiscard]] float ScaleFactor() const noexcept { return m_ScaleFactor; }
  void SetScaleFactor(float factor);
  // Sprite pixels per unit the canvas is designed for (default 100).
  [[nodiscard]] float ReferencePixelsPerUnit() const noexcept { return m_ReferencePixelsPerUnit; }
  void SetReferencePixelsPerUnit(float value) noexcept { m_ReferencePixelsPerUnit = value; }
  // The display an overlay canvas covers.
  [[nodiscard]] int TargetDisplay() const noexcept { return m_TargetDisplay; }
  void SetTargetDisplay(int display) noexcept { m_TargetDisplay = display; }
  // The camera of ScreenSpaceCamera mode (held weakly: a destroyed camera
  // reads as none).
  [[nodiscard]] std::shared_ptr<Camera> WorldCamera() const { return m_WorldCamera.lock(); }
  void SetWorldCamera(const std::shared_ptr<Camera>& camera);
  [[nodiscard]] float PlaneDistance() const noexcept { return m_PlaneDistance; }
  void SetPlaneDistance(float distance);
  // The camera that maps the screen onto this canvas's tree: the root's
  // WorldCamera in ScreenSpaceCamera or WorldSpace mode; nullptr for an
  // overlay (screen pixels are world units). What pointer events and the
  // screen-to-local conversion use.
  [[nodiscard]] std::shared_ptr<Camera> EventCamera() const;
  // The nearest canvas on `object` or an ancestor that is active and
  // enabled (the one its graphics belong to); nullptr when none.
  [[nodiscard]] static std::shared_ptr<Canvas> Nearest(const SceneObject& object);
  // That canvas's EventCamera(); nullptr without a canvas or for an overlay.
  [[nodiscard]] static std::shared_ptr<Camera> EventCameraOf(const SceneObject& object);
  [[nodiscard]] int SortingOrder() const noexcept { return m_SortingOrder; }
  void SetSortingOrder(int order) noexcept { m_SortingOrder = order; }
  // Snap text and images to whole pixels.
  [[nodiscard]] bool PixelPerfect() const noexcept { return m_PixelPerfect; }
  void SetPixelPerfect(bool value);

  [[nodiscard]] bool IsRootCanvas() const;
  // The topmost enabled canvas of this canvas's tree (itself when root).
  [[nodiscard]] std::shared_ptr<Canvas> RootCanvas() const;
  // The area the root canvas covers, in pixels: its display for an overlay,
  // its camera's pixel rectangle in camera mode, the screen bounds of the
  // element's world corners for world space.
  [[nodiscard]] RectF PixelRect() const;

  // Sizes and places a screen-space root canvas over PixelRect() (see
  // above); nothing for other canvases.
  void FitToScreen();

 protected:
  void OnCreated() override;
  void OnEnable() override;
  void OnDisable() override;
  // Settings: "renderMode" ("ScreenSpaceOverlay", "ScreenSpaceCamera",
  // "WorldSpace"), "worldCamera" (a Camera reference), "planeDistance",
  // "scaleFactor", "referencePixelsPerUnit", "targetDisplay", "sortingOrder",
  // "pixelPerfect".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  RenderMode m_RenderMode = RenderMode::ScreenSpaceOverlay;
  // Every graphic under this canvas rebuilds its mesh.
  void MarkGraphicsDirty();

  float m_ScaleFactor = 1;
  float m_ReferencePixelsPerUnit = kDefaultReferencePixelsPerUnit;
  float m_PlaneDistance = kDefaultPlaneDistance;
  std::weak_ptr<Camera> m_WorldCamera;
  int m_TargetDisplay = 0;
  int m_SortingOrder = 0;
  bool m_PixelPerfect = false;
};
