/*
 * Turns a pointer position into a value, and a value into anchors on the fill and handle
 * rectangles. Presses and drags meet in UpdateDrag, which finds a fraction along the bar and
 * passes it through SetNormalizedValue to Set, where the value is clamped, stored, drawn and
 * announced. The range setters also go through Set, while Deserialize writes the fields directly
 * and leaves the drawing to UpdateVisuals, which OnEnable calls.
 */
#include "engine/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/component_registry.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(Slider);

namespace {

bool Usable(const std::shared_ptr<RectTransform>& rect) { return rect && rect->IsAlive(); }

void SetOn(Vec2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }

}  // namespace

float Slider::ClampValue(float value) const {
  // std::clamp is undefined when its low bound exceeds its high one, so the two are ordered here:
  // min 10 with max 0 still clamps into 0..10.
  float v = std::clamp(value, std::min(m_MinValue, m_MaxValue), std::max(m_MinValue, m_MaxValue));
  if (m_WholeNumbers) v = std::round(v);
  return v;
}

void Slider::Set(float value, bool notify) {
  const float v = ClampValue(value);
  // The comparison uses the clamped value, so dragging past the end of the bar fires no further
  // events.
  if (v == m_Value) return;
  m_Value = v;
  // The rectangles move before the event, so a listener already sees them at the new value.
  UpdateVisuals();
  if (notify) m_OnValueChanged.Invoke(v);
}

void Slider::SetMinValue(float value) {
  if (value == m_MinValue) return;
  m_MinValue = value;
  Set(m_Value, true);
  UpdateVisuals();
}

void Slider::SetMaxValue(float value) {
  if (value == m_MaxValue) return;
  m_MaxValue = value;
  Set(m_Value, true);
  // Set returns early if the value survives the new range, yet its fraction has moved: 5 in 0..10
  // sits at 0.5, but in 0..20 at 0.25.
  UpdateVisuals();
}

void Slider::SetWholeNumbers(bool value) {
  if (value == m_WholeNumbers) return;
  m_WholeNumbers = value;
  Set(m_Value, true);
  UpdateVisuals();
}

float Slider::NormalizedValue() const noexcept {
  // An empty range would divide by zero below.
  if (m_MinValue == m_MaxValue) return 0;
  return std::clamp((m_Value - m_MinValue) / (m_MaxValue - m_MinValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float value) {
  const float t = std::clamp(value, 0.0f, 1.0f);
  SetValue(m_MinValue + (m_MaxValue - m_MinValue) * t);
}

void Slider::SetDirection(Direction direction) {
  if (direction == m_Direction) return;
  m_Direction = direction;
  UpdateVisuals();
}

void Slider::SetFillRect(std::shared_ptr<RectTransform> rect) {
  if (rect == m_FillRect) return;
  m_FillRect = std::move(rect);
  UpdateVisuals();
}

void Slider::SetHandleRect(std::shared_ptr<RectTransform> rect) {
  if (rect == m_HandleRect) return;
  m_HandleRect = std::move(rect);
  UpdateVisuals();
}

int Slider::Axis() const noexcept {
  return m_Direction == Direction::LeftToRight || m_Direction == Direction::RightToLeft ? 0 : 1;
}

bool Slider::Reversed() const noexcept {
  return m_Direction == Direction::RightToLeft || m_Direction == Direction::TopToBottom;
}

void Slider::UpdateVisuals() {
  const float n = NormalizedValue();
  const int axis = Axis();
  if (Usable(m_FillRect)) {
    Vec2 lo{0, 0}, hi{1, 1};
    if (Reversed()) SetOn(lo, axis, 1 - n);
    else SetOn(hi, axis, n);
    m_FillRect->SetAnchorMin(lo);
    m_FillRect->SetAnchorMax(hi);
  }
  if (Usable(m_HandleRect)) {
    Vec2 lo{0, 0}, hi{1, 1};
    SetOn(lo, axis, Reversed() ? 1 - n : n);
    SetOn(hi, axis, Reversed() ? 1 - n : n);
    m_HandleRect->SetAnchorMin(lo);
    m_HandleRect->SetAnchorMax(hi);
  }
}

void Slider::UpdateDrag(const PointerEvent& event) {
  std::shared_ptr<RectTransform> area;
  // Anchors are fractions of the parent, so the pointer is measured in the same rectangle that
  // UpdateVisuals positions against.
  if (Usable(m_HandleRect)) area = m_HandleRect->ParentRectTransform();
  if (!area && Usable(m_FillRect)) area = m_FillRect->ParentRectTransform();
  if (!area) area = GetComponent<RectTransform>();
  if (!area) return;
  Vec2 local;
  if (!ScreenPointToLocalPointInRectangle(*area, event.Position, local, event.PressCamera.lock().get())) return;
  const RectF r = area->Rect();
  const int axis = Axis();
  const float size = axis == 0 ? r.width : r.height;
  if (!(size > 0)) return;
  // With xMin -50 and width 200, a local x of 0 gives 0.25; RightToLeft turns that into 0.75.
  const float along = ((axis == 0 ? local.x - r.xMin() : local.y - r.yMin())) / size;
  const float t = std::clamp(along, 0.0f, 1.0f);
  SetNormalizedValue(Reversed() ? 1 - t : t);
}

void Slider::OnPointerDown(const PointerEvent& event) {
  Selectable::OnPointerDown(event);
  if (IsInteractable()) UpdateDrag(event);
}

void Slider::OnDrag(const PointerEvent& event) {
  if (IsInteractable() && IsPressed()) UpdateDrag(event);
}

void Slider::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Selectable::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("minValue", m_MinValue);
  read.Read("maxValue", m_MaxValue);
  read.Read("wholeNumbers", m_WholeNumbers);
  read.Read("value", m_Value);
  // Clamping needs the range and the rounding flag, so they are read first.
  m_Value = ClampValue(m_Value);
  read.ReadEnum("direction", m_Direction,
                {{"LeftToRight", Direction::LeftToRight}, {"RightToLeft", Direction::RightToLeft},
                 {"BottomToTop", Direction::BottomToTop}, {"TopToBottom", Direction::TopToBottom}});
  read.ReadComponent("fillRect", m_FillRect);
  read.ReadComponent("handleRect", m_HandleRect);
}
