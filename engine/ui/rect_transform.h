#pragma once
// RectTransform: the layout rectangle of a UI element.
//
//   auto rt = panel->AddComponent<RectTransform>();
//   rt->SetAnchorMin({0, 0}); rt->SetAnchorMax({1, 1});   // stretch over the parent
//   rt->SetOffsetMin({10, 10}); rt->SetOffsetMax({-10, -10});
//   RectF r = rt->Rect();   // local coordinates: origin at the pivot, y up
//
// The quantities and the relations kept between them (all per axis; P is the
// parent's rectangle, a zero rectangle at the origin when the parent has no
// RectTransform):
//   size            = P.size * (AnchorMax - AnchorMin) + SizeDelta
//   Rect()          = (-Pivot * size, size)
//   anchor point    = P.min + P.size * lerp(AnchorMin, AnchorMax, Pivot)
//   local position  = anchor point + AnchoredPosition   (the object's, x and y)
//   OffsetMin       = AnchoredPosition - SizeDelta * Pivot
//   OffsetMax       = AnchoredPosition + SizeDelta * (1 - Pivot)
// The object's local position is the stored truth; AnchoredPosition is read
// through it, so moving the object moves the element and the reverse.
// Setters keep: anchors and pivot keep AnchoredPosition and SizeDelta;
// OffsetMin keeps OffsetMax (and the reverse), changing AnchoredPosition and
// SizeDelta. When the rectangle changes, children keep their
// AnchoredPosition (their objects move with the parent's anchor points), and
// every RectChangeReceiver on this object and on descendants whose rectangle
// changed with it is told (a Graphic rebuilds its mesh), through
// FrameLoop::Contain: a receiver that throws is logged and the change goes on.
//
// Setters return early when nothing changes. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/types.h"
#include "engine/component.h"

class Camera;

// Implemented by components that depend on their element's rectangle.
class RectChangeReceiver {
 public:
  virtual ~RectChangeReceiver() = default;
  virtual void OnRectChanged() = 0;
};

class RectTransform : public Component {
 public:
  [[nodiscard]] Vec2 AnchorMin() const noexcept { return m_AnchorMin; }
  [[nodiscard]] Vec2 AnchorMax() const noexcept { return m_AnchorMax; }
  [[nodiscard]] Vec2 Pivot() const noexcept { return m_Pivot; }
  [[nodiscard]] Vec2 SizeDelta() const noexcept { return m_SizeDelta; }
  [[nodiscard]] Vec2 AnchoredPosition() const;
  [[nodiscard]] Vec2 OffsetMin() const;
  [[nodiscard]] Vec2 OffsetMax() const;
  [[nodiscard]] RectF Rect() const;
  // The parent's rectangle in the parent's local coordinates.
  [[nodiscard]] RectF ParentRect() const;

  void SetAnchorMin(Vec2 value);
  void SetAnchorMax(Vec2 value);
  void SetPivot(Vec2 value);
  void SetSizeDelta(Vec2 value);
  void SetAnchoredPosition(Vec2 value);
  void SetOffsetMin(Vec2 value);
  void SetOffsetMax(Vec2 value);
  // The rectangle's width (axis 0) or height (axis 1) becomes `size` with the
  // current anchors (SizeDelta changes; AnchoredPosition stays).
  void SetSizeOnAxis(int axis, float size);

  // The rectangle's corners in world space: lower-left, upper-left,
  // upper-right, lower-right.
  [[nodiscard]] std::array<Vec3, 4> WorldCorners() const;

  // The RectTransform of the parent object, nullptr when none.
  [[nodiscard]] std::shared_ptr<RectTransform> ParentRectTransform() const;

 protected:
  // Children placed before this element had a rectangle were placed in a zero
  // parent rectangle: they keep their AnchoredPosition in the new one.
  void OnCreated() override;
  // Settings: "anchorMin", "anchorMax", "pivot", "sizeDelta",
  // "anchoredPosition", each [x, y]; absent ones keep their defaults.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  [[nodiscard]] static RectF RectIn(RectF parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta);
  [[nodiscard]] static Vec2 AnchorPoint(RectF parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot);
  // Sets an anchor or the pivot (`field`), keeping AnchoredPosition.
  void SetKeepingAnchoredPosition(Vec2& field, Vec2 value);
  // After a change that turned the rectangle from `before` into Rect().
  void RectChanged(RectF before);
  // The parent's rectangle went from `before` to `now`: keep AnchoredPosition.
  void ParentRectChanged(RectF before, RectF now);
  // This rectangle went from `before` to `now`: tell the receivers, then the children.
  void PassOnRectChange(RectF before, RectF now);
  void NotifyReceivers();

  Vec2 m_AnchorMin{0.5f, 0.5f};
  Vec2 m_AnchorMax{0.5f, 0.5f};
  Vec2 m_Pivot{0.5f, 0.5f};
  Vec2 m_SizeDelta{100, 100};

  // Rect() depends on the fields above and on the parents' rectangles; it is
  // kept until any rectangle's fields or the tree change (RectFieldsChanged,
  // SceneObject::StructureVersion), which a frame of moving elements does not.
  static void RectFieldsChanged() noexcept;
  mutable RectF m_Rect;
  mutable std::uint64_t m_RectFields = 0;  // the fields' version m_Rect was computed at; 0: never
  mutable std::uint64_t m_RectStructure = 0;
};

// Converts a screen point (pixels, y up) to a point in `rect`'s local
// coordinates: where the ray into the screen at that point meets the
// element's plane. `camera` is the camera that draws the element's canvas
// (Canvas::EventCamera, PointerEvent::PressCamera): the ray starts where the
// camera sees the point (Camera::ScreenToWorldPoint). nullptr is an overlay
// canvas, whose world space is screen pixels; a world-space canvas without a
// camera is taken as seen head-on at one pixel per world unit. Returns false
// (and leaves `localPoint` unchanged) when there is no usable mapping: the
// element is destroyed, a zero scale makes the result meaningless, or the
// camera covers no pixels.
//
//   Vec2 local;
//   ScreenPointToLocalPointInRectangle(*rect, event.Position, local, event.PressCamera.lock().get());
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint, Vec2& localPoint,
                                        const Camera* camera = nullptr);

// The screen-pixel bounds of the element's world corners, seen through
// `camera` as above; nullopt when the camera covers no pixels.
[[nodiscard]] std::optional<RectF> ScreenBounds(const RectTransform& rect, const Camera* camera = nullptr);

// Whether the screen point falls inside the element's rectangle (left and
// lower edges in, right and upper edges out), seen through `camera` as above.
[[nodiscard]] bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint, const Camera* camera = nullptr);
