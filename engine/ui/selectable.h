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
// Selection: a press on the control, or Tab / arrow navigation (EventSystem),
// selects it: keys and text then go to it. Every enabled Selectable is in
// AllEnabled(), in the order they were enabled (Tab's order).
//
// Subclasses override OnPointerDown / OnPointerUp / OnSelect / OnDeselect
// and call the base first. Defaults: interactable (kDefaultInteractable).
//
// Main thread only.

#include "engine/component.h"
#include <vector>

#include "engine/ui/input_events.h"
#include "engine/ui/pointer_events.h"

class Selectable : public Component,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public SelectHandler,
                   public DeselectHandler {
 public:
  static constexpr bool kDefaultInteractable = true;

  Selectable() = default;
  ~Selectable() override;
  Selectable(const Selectable&) = delete;
  Selectable& operator=(const Selectable&) = delete;

  [[nodiscard]] bool Interactable() const noexcept { return m_Interactable; }
  // Turning it off also ends a press under way.
  void SetInteractable(bool value) noexcept;
  // Active, enabled and interactable.
  [[nodiscard]] bool IsInteractable() const;
  // Between a press on the control and its release.
  [[nodiscard]] bool IsPressed() const noexcept { return m_Pressed; }

  // The EventSystem's selected object is this one's.
  [[nodiscard]] bool IsSelected() const noexcept { return m_Selected; }
  // The enabled selectables of every scene, in the order they were enabled.
  [[nodiscard]] static const std::vector<Selectable*>& AllEnabled() noexcept;

  void OnPointerDown(const PointerEvent& event) override;
  void OnPointerUp(const PointerEvent& event) override;
  void OnSelect() override { m_Selected = true; }
  void OnDeselect() override { m_Selected = false; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // Settings: "interactable" bool.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  bool m_Interactable = kDefaultInteractable;
  bool m_Pressed = false;
  bool m_Selected = false;
};
