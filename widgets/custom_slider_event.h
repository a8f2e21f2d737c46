#pragma once
// CustomSliderEvent: the event a CustomSlider fires with its value when the
// pointer lets go; listeners run in order of subscription.
//
//   slider->m_kOnPointerUp.AddListener([](float v) { SaveVolume(v); });
//   // pointer released on the slider: SaveVolume(slider->Value())
//   slider->m_kOnPointerUp.RemoveListener(id);
//
// Cost: a call per listener when fired. Main thread only.

#include "core/event.h"

class CustomSliderEvent : public Event<float> {};
