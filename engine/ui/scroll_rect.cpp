/*
 * Moves a content rectangle inside a view rectangle in response to drags, the wheel and the
 * passing of time. Both rectangles are cached in the view's local space by UpdateBounds, and
 * CalculateOffset works purely from that cache, so the bounds have to be refreshed before it is
 * asked anything. Drag handlers place the content from a recorded start point, while OnLateUpdate
 * derives the velocity during a drag and spends it afterwards, then compares against the previous
 * frame's data to decide whether listeners hear of a change.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/time.h"

SHELL_REGISTER_COMPONENT(ScrollRect);

namespace {

float& On(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
float On(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }

// A critically damped spring towards `target` (time constant `smoothTime`),
// carrying `velocity` from frame to frame.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float result = target + (change + temp) * decay;
  if ((target - current > 0) == (result > target)) {  // never past the target
    result = target;
    velocity = 0;
  }
  return result;
}

}  // namespace

void ScrollRect::SetContent(std::shared_ptr<RectTransform> content) {
  if (content == m_Content) return;
  m_Content = std::move(content);
  // Forgetting the previous data makes the next usable late update report a value change, even if
  // the new content happens to sit where the old one did.
  m_HasPrevData = false;
}

void ScrollRect::SetViewport(std::shared_ptr<RectTransform> viewport) {
  if (viewport == m_Viewport) return;
  m_Viewport = std::move(viewport);
  m_HasPrevData = false;
}

std::shared_ptr<RectTransform> ScrollRect::ViewRect() const {
  if (m_Viewport && m_Viewport->IsAlive()) return m_Viewport;
  return GetComponent<RectTransform>();
}

bool ScrollRect::Usable() const { return m_Content && m_Content->IsAlive() && ViewRect() && IsActiveAndEnabled(); }

void ScrollRect::UpdateBounds() {
  auto view = ViewRect();
  if (!view || !m_Content || !m_Content->IsAlive()) return;
  m_ViewBounds = view->Rect();
  const SceneObject& viewObject = view->Object();
  auto corners = m_Content->WorldCorners();
  // Corners go through world space into the view's local space, so the min and max over all four
  // still bound the content when it is scaled or rotated relative to the view.
  Vec2 lo = viewObject.WorldToLocal(corners[0]).xy(), hi = lo;
  for (const Vec3& c : corners) {
    const Vec2 p = viewObject.WorldToLocal(c).xy();
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  // A content smaller than the view counts as view-sized, grown around its pivot.
  const Vec2 pivot = m_Content->Pivot();
  for (int axis = 0; axis < 2; ++axis) {
    const float excess = On(m_ViewBounds.Size(), axis) - (On(hi, axis) - On(lo, axis));
    if (excess > 0) {
      // For a view 200 wide and a content 120 wide, excess is 80: pivot 0.5 adds 40 on both sides,
      // pivot 0 adds all 80 on the high side. Afterwards the content is never smaller than the
      // view, which CalculateOffset relies on to have one edge to correct at a time.
      On(lo, axis) -= excess * On(pivot, axis);
      On(hi, axis) += excess * (1 - On(pivot, axis));
    }
  }
  m_ContentBounds = RectF::MinMax(lo, hi);
}

Vec2 ScrollRect::CalculateOffset(Vec2 delta) const {
  Vec2 offset;
  if (m_MovementType == MovementType::Unrestricted) return offset;
  const bool moves[2] = {m_Horizontal, m_Vertical};
  for (int axis = 0; axis < 2; ++axis) {
    if (!moves[axis]) continue;
    const float lo = On(m_ContentBounds.Min(), axis) + On(delta, axis);
    const float hi = On(m_ContentBounds.Max(), axis) + On(delta, axis);
    const float viewLo = On(m_ViewBounds.Min(), axis), viewHi = On(m_ViewBounds.Max(), axis);
    // With a view of 0..100 and a content of 0..300, a delta of 20 leaves a gap at the low edge
    // and gives -20; a delta of -250 puts the high edge at 50 and gives 50.
    if (lo > viewLo) On(offset, axis) = viewLo - lo;
    else if (hi < viewHi) On(offset, axis) = viewHi - hi;
  }
  return offset;
}

float ScrollRect::RubberDelta(float overStretching, float viewSize) {
  if (!(viewSize > 0)) return 0;
  // The sign follows the pull and the size approaches viewSize without reaching it: 100 past the
  // edge of a 200 view gives (1 - 1 / 1.275) * 200, about 43.
  return (1 - 1 / (std::abs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

void ScrollRect::SetContentAnchoredPosition(Vec2 position) {
  if (!m_Content || !m_Content->IsAlive()) return;
  const Vec2 now = m_Content->AnchoredPosition();
  if (!m_Horizontal) position.x = now.x;
  if (!m_Vertical) position.y = now.y;
  if (position == now) return;
  m_Content->SetAnchoredPosition(position);
  // The cached bounds describe the content's old place until this runs, and later steps in the
  // same frame read them.
  UpdateBounds();
}

Vec2 ScrollRect::NormalizedPosition() {
  UpdateBounds();
  Vec2 result;
  for (int axis = 0; axis < 2; ++axis) {
    const float contentSize = On(m_ContentBounds.Size(), axis), viewSize = On(m_ViewBounds.Size(), axis);
    const float contentLo = On(m_ContentBounds.Min(), axis), viewLo = On(m_ViewBounds.Min(), axis);
    // Also keeps the division below away from a zero hidden length.
    if (contentSize <= viewSize) On(result, axis) = viewLo > contentLo ? 1.0f : 0.0f;
    else On(result, axis) = (viewLo - contentLo) / (contentSize - viewSize);
  }
  return result;
}

void ScrollRect::SetNormalizedPosition(Vec2 value) {
  SetNormalizedPositionOnAxis(value.x, 0);
  SetNormalizedPositionOnAxis(value.y, 1);
}

void ScrollRect::SetNormalizedPositionOnAxis(float value, int axis) {
  if (!m_Content || !m_Content->IsAlive()) return;
  UpdateBounds();
  const float hidden = On(m_ContentBounds.Size(), axis) - On(m_ViewBounds.Size(), axis);
  // Inverse of NormalizedPosition: with 200 units hidden and the view starting at 0, a value of
  // 0.25 puts the content's low edge at -50. The value is not clamped, and the axis switches are
  // not consulted here.
  const float contentLo = On(m_ViewBounds.Min(), axis) - value * hidden;
  Vec2 position = m_Content->AnchoredPosition();
  const float target = On(position, axis) + contentLo - On(m_ContentBounds.Min(), axis);
  if (target == On(position, axis)) return;
  On(position, axis) = target;
  m_Content->SetAnchoredPosition(position);
  On(m_Velocity, axis) = 0;
  UpdateBounds();
}

void ScrollRect::OnPotentialDrag(PointerEvent&) { m_Velocity = {}; }

void ScrollRect::OnBeginDrag(const PointerEvent& event) {
  if (!Usable()) return;
  UpdateBounds();
  Vec2 local;
  // If the pointer can't be mapped, m_Dragging stays as it was and no start point is recorded.
  if (!ScreenPointToLocalPointInRectangle(*ViewRect(), event.Position, local, event.PressCamera.lock().get())) return;
  m_PointerStartLocalCursor = local;
  m_ContentStartPosition = m_Content->AnchoredPosition();
  m_Dragging = true;
}

void ScrollRect::OnDrag(const PointerEvent& event) {
  if (!m_Dragging || !Usable()) return;
  Vec2 local;
  if (!ScreenPointToLocalPointInRectangle(*ViewRect(), event.Position, local, event.PressCamera.lock().get())) return;
  UpdateBounds();
  // Measured from the start of the drag rather than from the last event, so rounding and clamping
  // don't build up and the content meets the pointer again when it returns.
  Vec2 position = m_ContentStartPosition + (local - m_PointerStartLocalCursor);
  const Vec2 offset = CalculateOffset(position - m_Content->AnchoredPosition());
  // Adding the offset puts the content exactly on the edge. Elastic then subtracts the damped
  // share, which has the offset's sign, so an offset of -100 in a 200 view ends about 43 past the
  // edge.
  position = position + offset;
  if (m_MovementType == MovementType::Elastic) {
    // Past an edge only a rubber-band share of the pull shows.
    for (int axis = 0; axis < 2; ++axis)
      if (On(offset, axis) != 0) On(position, axis) -= RubberDelta(On(offset, axis), On(m_ViewBounds.Size(), axis));
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(const PointerEvent&) { m_Dragging = false; }

void ScrollRect::OnScroll(Vec2 wheelDelta) {
  if (!Usable()) return;
  UpdateBounds();
  Vec2 delta = wheelDelta;
  // A plain vertical wheel thus scrolls a horizontal-only view. The component of the switched-off
  // axis is dropped later by SetContentAnchoredPosition.
  if (!m_Vertical && std::abs(delta.y) > std::abs(delta.x)) delta.x = delta.y;
  if (!m_Horizontal && std::abs(delta.x) > std::abs(delta.y)) delta.y = delta.x;
  Vec2 position = m_Content->AnchoredPosition() + delta * m_ScrollSensitivity;
  if (m_MovementType == MovementType::Clamped) position = position + CalculateOffset(position - m_Content->AnchoredPosition());
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnLateUpdate() {
  if (!Usable()) return;
  UpdateBounds();
  const float dt = static_cast<float>(Time::DeltaTime());
  const Vec2 offset = CalculateOffset({});
  if (!m_Dragging && dt > 0 && (offset != Vec2{} || m_Velocity != Vec2{})) {
    Vec2 position = m_Content->AnchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      float& speed = On(m_Velocity, axis);
      // The spring takes precedence over inertia and runs even with inertia off; otherwise content
      // released out of bounds would stay there.
      if (m_MovementType == MovementType::Elastic && On(offset, axis) != 0) {
        On(position, axis) = SmoothDamp(On(position, axis), On(position, axis) + On(offset, axis), speed, m_Elasticity, dt);
        if (std::abs(speed) < kStopSpeed) speed = 0;
      } else if (m_Inertia) {
        // Raising the rate to dt makes the glide independent of frame rate: at 0.135, half a
        // second leaves about 0.37 of the speed however many frames it took.
        speed *= std::pow(m_DecelerationRate, dt);
        // Exponential decay never reaches zero by itself, so without this cut-off the content
        // would creep on and keep firing change events.
        if (std::abs(speed) < kStopSpeed) speed = 0;
        On(position, axis) += speed * dt;
      } else {
        speed = 0;
      }
    }
    if (m_MovementType == MovementType::Clamped) position = position + CalculateOffset(position - m_Content->AnchoredPosition());
    SetContentAnchoredPosition(position);
  }
  if (m_Dragging && m_Inertia && dt > 0) {
    // m_PrevPosition still holds the last recorded position here, so this must come before
    // UpdatePrevData.
    const Vec2 moved = (m_Content->AnchoredPosition() - m_PrevPosition) * (1 / dt);
    // Blends towards the measured speed to smooth uneven pointer input: a 0.02 s frame takes 20%
    // of it, and frames of 0.1 s or longer take all of it.
    const float t = std::clamp(dt * 10, 0.0f, 1.0f);
    m_Velocity = m_Velocity + (moved - m_Velocity) * t;
  }
  if (!m_HasPrevData || m_ViewBounds != m_PrevViewBounds || m_ContentBounds != m_PrevContentBounds ||
      m_Content->AnchoredPosition() != m_PrevPosition) {
    // Recorded before the listeners run, so a listener that moves the content is noticed as a
    // change in the next late update.
    UpdatePrevData();
    m_OnValueChanged.Invoke(NormalizedPosition());
  }
}

void ScrollRect::UpdatePrevData() {
  m_PrevPosition = m_Content->AnchoredPosition();
  m_PrevViewBounds = m_ViewBounds;
  m_PrevContentBounds = m_ContentBounds;
  m_HasPrevData = true;
}

void ScrollRect::OnCreated() {
  // ViewRect falls back to this object's own rectangle when no live viewport is set, so one has to
  // exist.
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

void ScrollRect::OnDisable() {
  m_Dragging = false;
  m_Velocity = {};
}

void ScrollRect::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.ReadComponent("content", m_Content);
  read.ReadComponent("viewport", m_Viewport);
  read.Read("horizontal", m_Horizontal);
  read.Read("vertical", m_Vertical);
  read.ReadEnum("movementType", m_MovementType,
                {{"Unrestricted", MovementType::Unrestricted}, {"Elastic", MovementType::Elastic}, {"Clamped", MovementType::Clamped}});
  read.Read("elasticity", m_Elasticity);
  read.Read("inertia", m_Inertia);
  read.Read("decelerationRate", m_DecelerationRate);
  read.Read("scrollSensitivity", m_ScrollSensitivity);
}
