#pragma once
// Camera: a view of the scene drawn into part of a display. Its viewport is a
// rectangle in fractions of the display (x, y, width, height; (0, 0, 1, 1)
// is the whole display); its pixel rectangle is that viewport on the target
// display's rendering size. A canvas in ScreenSpaceCamera mode covers its
// camera's pixel rectangle (see canvas.h); a letterboxing adapter sets the
// viewport.
//
//   auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
//   camera->SetRect({0, 0.125f, 1, 0.75f});          // bars above and below
//   camera->PixelRect();                              // 1280x720 screen: (0, 90, 1280, 540)
//
// Constants:
//   kDefaultRect             (0, 0, 1, 1)  the whole display
//   kDefaultOrthographicSize 5             world units from the view's centre to its upper edge
//   kDefaultDepth            0             cameras draw in increasing depth
//
// Projection: orthographic, looking along +z from the object's world
// position, which is seen at the centre of the pixel rectangle; one pixel is
// 2 * OrthographicSize / PixelRect().height world units (UnitsPerPixel).
// Rotation is ignored. The viewport is clamped to the display when pixels
// are computed, so a viewport partly off the display covers only the part on
// it; an empty pixel rectangle maps nothing (the conversions return false).
//
// Settings: "rect" (a rectangle), "targetDisplay", "depth",
// "orthographicSize". Main thread only.

#include <memory>
#include <vector>

#include "core/types.h"
#include "engine/component.h"

class Camera : public Component {
 public:
  static constexpr RectF kDefaultRect{0, 0, 1, 1};
  static constexpr float kDefaultOrthographicSize = 5;
  static constexpr float kDefaultDepth = 0;

  // The normalised viewport.
  [[nodiscard]] RectF Rect() const noexcept { return m_Rect; }
  void SetRect(RectF viewport);
  [[nodiscard]] int TargetDisplay() const noexcept { return m_TargetDisplay; }
  void SetTargetDisplay(int display);
  [[nodiscard]] float Depth() const noexcept { return m_Depth; }
  void SetDepth(float depth) noexcept { m_Depth = depth; }
  // Must be above 0: throws std::invalid_argument otherwise.
  [[nodiscard]] float OrthographicSize() const noexcept { return m_OrthographicSize; }
  void SetOrthographicSize(float size);

  // The viewport in pixels of the target display (y up, origin lower-left).
  [[nodiscard]] RectF PixelRect() const;
  // World units per pixel; 0 when the pixel rectangle is empty.
  [[nodiscard]] float UnitsPerPixel() const;

  // A screen point (pixels) to the world point on the camera's plane.
  // Returns false, leaving `world`, when the pixel rectangle is empty.
  bool ScreenToWorldPoint(Vec2 screenPoint, Vec3& world) const;
  // A world point to screen pixels (its z is dropped).
  bool WorldToScreenPoint(Vec3 world, Vec2& screenPoint) const;

  // Every active and enabled camera, by depth, then scene order.
  [[nodiscard]] static std::vector<std::shared_ptr<Camera>> AllCameras();

 protected:
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  RectF m_Rect = kDefaultRect;
  int m_TargetDisplay = 0;
  float m_Depth = kDefaultDepth;
  float m_OrthographicSize = kDefaultOrthographicSize;
};
