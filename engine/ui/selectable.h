#pragma once
// Selectable: the base of the controls a pointer presses (Button, Slider):
// whether the control takes input, and whether it is held down. It draws
// nothing and has no visual transition: a Graphic on its object or below it
// takes the raycast, and the press travels up to the control.
//
//   auto slider = bar->AddComponent<Slider>();
//   slider->SetInteractable(false);     // presses and drags do nothing now
//   if (button->IsPressed()) ...
//
// Subclasses override OnPointerDown / OnPointerUp and call the base first.
// Defaults: interactable (kDefaultInteractable).
//
// Main thread only.

#include "engine/component.h"
#include "engine/ui/pointer_events.h"

class Selectable : public Component, public PointerDownHandler, public PointerUpHandler {
 public:
  static constexpr bool kDefaultInteractable = true;

  [[nodiscard]] bool Interactable() const noexcept { return m_Interactable; }
  // Turning it off also ends a press under way.
  void SetInteractable(bool value) noexcept;
  // Active, enabled and interactable.
  [[nodiscard]] bool IsInteractable() const;
  // Between a press on the control and its release.
  [[nodiscard]] bool IsPressed() const noexcept { return m_Pressed; }

  void OnPointerDown(const PointerEvent& event) override;
  void OnPointerUp(const PointerEvent& event) override;

 protected:
  void OnDisable() override { m_Pressed = false; }
  // Settings: "interactable" bool.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  bool m_Interactable = kDefaultInteractable;
  bool m_Pressed = false;
};
