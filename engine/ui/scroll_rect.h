#pragma once
// ScrollRect: a scroll view. The pointer drags a content element inside a
// viewport element; on release the content glides on (inertia), and when it
// has been pulled past the viewport's edges it springs back (elastic) or is
// never let past them (clamped).
//
//   auto view = panel->AddComponent<ScrollRect>();   // the panel is the viewport
//   view->SetContent(list);                          // a child of the panel
//   view->SetHorizontal(false);
//   view->OnValueChanged().AddListener([](Vec2 pos) { ShowScrollBar(pos.y); });
//
// Coordinates: the content is expected to be a child of the viewport at
// unit scale, so the pointer's movement in the viewport's local space is the
// content's movement. Bounds are the two rectangles in the viewport's local
// space; a content smaller than the viewport counts as viewport-sized,
// grown around its pivot.
//
// Dragging (EventSystem drag events, on this object or travelling up to it;
// the pointer is mapped through the press's camera): a press stops the
// glide (OnPotentialDrag); OnBeginDrag notes the pointer and the content's position; OnDrag moves the
// content by the pointer's movement since then (axes switched off stay);
// Elastic lets the content past the bounds by a rubber-band share that
// shrinks as it goes further (never more than the viewport's size),
// Clamped stops it at the bounds, Unrestricted lets it go anywhere.
//
// Each frame, in the late step (OnLateUpdate): while dragging, the velocity
// follows the content's movement; otherwise an elastic content that is out
// of bounds springs back with a critically damped spring of time constant
// Elasticity() (an overshoot is back within 1 unit of the edge after about
// 6 x Elasticity() seconds: 0.6 s with the default), and an inertial content
// moves on with its velocity multiplied by DecelerationRate() every second
// (a velocity below 1 unit per second stops). Whenever the content, the
// content's bounds or the viewport changed, OnValueChanged fires with
// NormalizedPosition().
//
// Normalised position per axis: 0 when the content's left (bottom) edge is
// at the viewport's left (bottom) edge, 1 when its right (top) edge is at the
// viewport's right (top) edge; a content no larger than the viewport reads 0
// (1 when it sits past the viewport's lower edge). Setting it moves the
// content at once and stops the motion on that axis.
//
// The mouse wheel over the view (EventSystem scroll events, on this object
// or travelling up to it) moves the content through OnScroll.
//
// Overriding: OnPotentialDrag, OnBeginDrag, OnDrag, OnEndDrag, OnScroll and OnLateUpdate are
// virtual; an override calls the base first. A subclass overriding OnStart
// calls ScrollRect::OnStart first.
//
// Main thread only.

#include <memory>

#include "core/event.h"
#include "core/types.h"
#include "engine/component.h"
#include "engine/ui/pointer_events.h"
#include "engine/ui/rect_transform.h"

class ScrollRect : public Component,
                   public PotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };

  static constexpr MovementType kDefaultMovementType = MovementType::Elastic;
  // Seconds: the time constant of the spring back.
  static constexpr float kDefaultElasticity = 0.1f;
  static constexpr bool kDefaultInertia = true;
  // The share of the velocity left after one second of gliding.
  static constexpr float kDefaultDecelerationRate = 0.135f;
  // Units of content movement per unit of scroll-wheel movement.
  static constexpr float kDefaultScrollSensitivity = 1;
  // A gliding or springing velocity below this (units per second) stops.
  static constexpr float kStopSpeed = 1;

  [[nodiscard]] const std::shared_ptr<RectTransform>& Content() const noexcept { return m_Content; }
  void SetContent(std::shared_ptr<RectTransform> content);
  // None: the scroll view's own element is the viewport.
  [[nodiscard]] const std::shared_ptr<RectTransform>& Viewport() const noexcept { return m_Viewport; }
  void SetViewport(std::shared_ptr<RectTransform> viewport);
  [[nodiscard]] bool Horizontal() const noexcept { return m_Horizontal; }
  void SetHorizontal(bool value) noexcept { m_Horizontal = value; }
  [[nodiscard]] bool Vertical() const noexcept { return m_Vertical; }
  void SetVertical(bool value) noexcept { m_Vertical = value; }
  [[nodiscard]] MovementType GetMovementType() const noexcept { return m_MovementType; }
  void SetMovementType(MovementType type) noexcept { m_MovementType = type; }
  [[nodiscard]] float Elasticity() const noexcept { return m_Elasticity; }
  void SetElasticity(float seconds) noexcept { m_Elasticity = seconds; }
  [[nodiscard]] bool Inertia() const noexcept { return m_Inertia; }
  void SetInertia(bool value) noexcept { m_Inertia = value; }
  [[nodiscard]] float DecelerationRate() const noexcept { return m_DecelerationRate; }
  void SetDecelerationRate(float rate) noexcept { m_DecelerationRate = rate; }
  [[nodiscard]] float ScrollSensitivity() const noexcept { return m_ScrollSensitivity; }
  void SetScrollSensitivity(float value) noexcept { m_ScrollSensitivity = value; }

  // Units per second, in the viewport's space.
  [[nodiscard]] Vec2 Velocity() const noexcept { return m_Velocity; }
  void SetVelocity(Vec2 velocity) noexcept { m_Velocity = velocity; }
  void StopMovement() noexcept { m_Velocity = {}; }
  [[nodiscard]] bool IsDragging() const noexcept { return m_Dragging; }

  [[nodiscard]] Vec2 NormalizedPosition();
  void SetNormalizedPosition(Vec2 value);
  [[nodiscard]] float HorizontalNormalizedPosition() { return NormalizedPosition().x; }
  void SetHorizontalNormalizedPosition(float value) { SetNormalizedPositionOnAxis(value, 0); }
  [[nodiscard]] float VerticalNormalizedPosition() { return NormalizedPosition().y; }
  void SetVerticalNormalizedPosition(float value) { SetNormalizedPositionOnAxis(value, 1); }

  [[nodiscard]] Event<Vec2>& OnValueChanged() noexcept { return m_OnValueChanged; }

  // A press that may become a drag stops the glide.
  void OnPotentialDrag(PointerEvent& event) override;
  void OnBeginDrag(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnEndDrag(const PointerEvent& event) override;
  // A scroll-wheel movement (y up): moves the content by delta x
  // ScrollSensitivity() at once; a view scrolling on one axis only takes the
  // larger of the two components for it. Clamped views stay in bounds.
  virtual void OnScroll(Vec2 wheelDelta);
  // The wheel over the view or its content: OnScroll(event.ScrollDelta).
  void OnScroll(const PointerEvent& event) override { OnScroll(event.ScrollDelta); }

  // How far an elastic content pulled `overStretching` past an edge of a
  // viewport `viewSize` long shows: less than both, growing with it.
  [[nodiscard]] static float RubberDelta(float overStretching, float viewSize);

 protected:
  void OnCreated() override;
  void OnDisable() override;
  void OnLateUpdate() override;
  // Settings: "content", "viewport" (object references), "horizontal",
  // "vertical", "movementType" ("Unrestricted", "Elastic", "Clamped"),
  // "elasticity", "inertia", "decelerationRate", "scrollSensitivity".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

  [[nodiscard]] std::shared_ptr<RectTransform> ViewRect() const;
  // Moves the content (axes switched off keep their value).
  void SetContentAnchoredPosition(Vec2 position);
  void SetNormalizedPositionOnAxis(float value, int axis);
  // The move that brings the content, shifted by `delta`, back inside the
  // bounds; zero when unrestricted or inside.
  [[nodiscard]] Vec2 CalculateOffset(Vec2 delta) const;
  void UpdateBounds();
  [[nodiscard]] RectF ViewBounds() const noexcept { return m_ViewBounds; }
  [[nodiscard]] RectF ContentBounds() const noexcept { return m_ContentBounds; }

 private:
  [[nodiscard]] bool Usable() const;
  void UpdatePrevData();

  std::shared_ptr<RectTransform> m_Content;
  std::shared_ptr<RectTransform> m_Viewport;
  bool m_Horizontal = true;
  bool m_Vertical = true;
  MovementType m_MovementType = kDefaultMovementType;
  float m_Elasticity = kDefaultElasticity;
  bool m_Inertia = kDefaultInertia;
  float m_DecelerationRate = kDefaultDecelerationRate;
  float m_ScrollSensitivity = kDefaultScrollSensitivity;
  Event<Vec2> m_OnValueChanged;

  Vec2 m_Velocity;
  bool m_Dragging = false;
  Vec2 m_PointerStartLocalCursor;
  Vec2 m_ContentStartPosition;
  RectF m_ViewBounds;
  RectF m_ContentBounds;
  Vec2 m_PrevPosition;
  RectF m_PrevViewBounds;
  RectF m_PrevContentBounds;
  bool m_HasPrevData = false;
};
