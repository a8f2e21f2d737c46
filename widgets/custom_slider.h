#pragma once
// CustomSlider: a slider that also reports its value when the pointer is
// released, so the module saves a setting once per gesture instead of on
// every step of the drag.
//
//   auto volume = bar->AddComponent<CustomSlider>();        // or from the scene
//   volume->OnValueChanged().AddListener(Preview);          // every change
//   volume->m_kOnPointerUp.AddListener(Save);               // once, on release
//
// On pointer up: the base slider's handling first, then m_kOnPointerUp with
// Value(). Settings: the base slider's. Main thread only.
//
// Cost: the base slider's, and one event per release.

#include "engine/ui/slider.h"
#include "widgets/custom_slider_event.h"

class CustomSlider : public Slider {
 public:
  CustomSliderEvent m_kOnPointerUp;

  void OnPointerUp(const PointerEvent& eventData) override;
};
