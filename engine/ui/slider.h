#pragma once
// Slider: a value between a minimum and a maximum that the pointer sets by
// pressing or dragging along the bar; a fill rectangle grows to the value
// and a handle rectangle sits at it.
//
//   auto slider = bar->AddComponent<Slider>();
//   slider->SetFillRect(fill); slider->SetHandleRect(knob);
//   slider->OnValueChanged().AddListener([](float v) { SetVolume(v); });
//
// The pointer: a press or a drag point is taken, through the press's
// camera, into the local rectangle of
// the handle's parent (or the fill's parent, or the slider's own element
// when it has neither), and its fraction along the direction becomes the
// normalised value. Only while interactable (Selectable).
//
// The value is kept inside min..max (both ends included) and rounded to the
// nearest whole number when WholeNumbers() is on; with min == max it is min
// and the normalised value 0. A change of the value fires OnValueChanged
// with the new value; setting the value it already has fires nothing.
// Changing min, max or whole numbers re-clamps the value (and fires when
// that changes it).
//
// Visuals, with n the normalised value along the axis of the direction: the
// fill is anchored over 0..n of its parent ((1 - n)..1 for the reversed
// directions, RightToLeft and TopToBottom: it grows from the far end) and
// fills the other axis; the handle's two anchors sit at n (1 - n reversed).
// Their offsets stay.
//
// Defaults: min 0, max 1, value 0, not whole numbers, LeftToRight.
// OnPointerUp is the base's and virtual; a subclass reporting the release
// calls Slider::OnPointerUp first.
//
// Cost: a value change sets two anchors and fires the event once; nothing per
// frame. Main thread only.

#include <memory>

#include "core/event.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

class Slider : public Selectable, public PotentialDragHandler, public DragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

  static constexpr float kDefaultMinValue = 0;
  static constexpr float kDefaultMaxValue = 1;
  static constexpr Direction kDefaultDirection = Direction::LeftToRight;

  [[nodiscard]] float MinValue() const noexcept { return m_MinValue; }
  void SetMinValue(float value);
  [[nodiscard]] float MaxValue() const noexcept { return m_MaxValue; }
  void SetMaxValue(float value);
  [[nodiscard]] bool WholeNumbers() const noexcept { return m_WholeNumbers; }
  void SetWholeNumbers(bool value);
  [[nodiscard]] float Value() const noexcept { return m_Value; }
  void SetValue(float value) { Set(value, true); }
  // The same, firing no event (to mirror a model's value).
  void SetValueWithoutNotify(float value) { Set(value, false); }
  [[nodiscard]] float NormalizedValue() const noexcept;
  void SetNormalizedValue(float value);
  [[nodiscard]] Direction GetDirection() const noexcept { return m_Direction; }
  void SetDirection(Direction direction);

  [[nodiscard]] const std::shared_ptr<RectTransform>& FillRect() const noexcept { return m_FillRect; }
  void SetFillRect(std::shared_ptr<RectTransform> rect);
  [[nodiscard]] const std::shared_ptr<RectTransform>& HandleRect() const noexcept { return m_HandleRect; }
  void SetHandleRect(std::shared_ptr<RectTransform> rect);

  [[nodiscard]] Event<float>& OnValueChanged() noexcept { return m_OnValueChanged; }

  void OnPointerDown(const PointerEvent& event) override;
  // The value follows the pointer from its first move: no drag threshold.
  void OnPotentialDrag(PointerEvent& event) override { event.UseDragThreshold = false; }
  void OnDrag(const PointerEvent& event) override;

 protected:
  void OnEnable() override { UpdateVisuals(); }
  // Settings of Selectable, plus "minValue", "maxValue", "wholeNumbers",
  // "value", "direction" ("LeftToRight", "RightToLeft", "BottomToTop",
  // "TopToBottom"), "fillRect" and "handleRect" (object references).
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void Set(float value, bool notify);
  [[nodiscard]] float ClampValue(float value) const;
  [[nodiscard]] int Axis() const noexcept;
  [[nodiscard]] bool Reversed() const noexcept;
  void UpdateVisuals();
  void UpdateDrag(const PointerEvent& event);

  float m_MinValue = kDefaultMinValue;
  float m_MaxValue = kDefaultMaxValue;
  bool m_WholeNumbers = false;
  float m_Value = kDefaultMinValue;
  Direction m_Direction = kDefaultDirection;
  std::shared_ptr<RectTransform> m_FillRect;
  std::shared_ptr<RectTransform> m_HandleRect;
  Event<float> m_OnValueChanged;
};
