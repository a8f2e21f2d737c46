/*
 * Reports the slider's value on release, read after the base's handling.
 */
#include "widgets/custom_slider.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(CustomSlider);

void CustomSlider::OnPointerUp(const PointerEvent& eventData) {
  Slider::OnPointerUp(eventData);
  m_kOnPointerUp.Invoke(Value());
}
