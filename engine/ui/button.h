#pragma once
// Button: a click target. A click (press and release over the button, see
// pointer_events.h) fires OnClick while the button is active, enabled and
// interactable; listeners run in the order they subscribed.
//
//   auto retry = SceneObject::Create("Button_Retry", box);
//   retry->AddComponent<Image>();                 // what the pointer hits
//   auto button = retry->AddComponent<Button>();
//   button->OnClick().RemoveAllListeners();
//   button->OnClick().AddListener([] { Retry(); });
//
// The button itself draws nothing: a Graphic on its object or on a child
// takes the raycast, and the click travels up to the button.

#include "core/event.h"
#include "engine/component.h"
#include "engine/ui/pointer_events.h"

class Button : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  [[nodiscard]] Event<>& OnClick() noexcept { return m_OnClick; }
  [[nodiscard]] bool Interactable() const noexcept { return m_Interactable; }
  void SetInteractable(bool value) noexcept;
  // Between a press on the button and its release.
  [[nodiscard]] bool IsPressed() const noexcept { return m_Pressed; }

  void OnPointerDown(const PointerEvent& event) override;
  void OnPointerUp(const PointerEvent& event) override;
  void OnPointerClick(const PointerEvent& event) override;

 protected:
  void OnDisable() override { m_Pressed = false; }
  // Settings: "interactable" bool.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  Event<> m_OnClick;
  bool m_Interactable = true;
  bool m_Pressed = false;
};
