#include "engine/ui/button.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(Button);

void Button::SetInteractable(bool value) noexcept {
  m_Interactable = value;
  if (!value) m_Pressed = false;
}

void Button::OnPointerDown(const PointerEvent&) {
  if (m_Interactable) m_Pressed = true;
}

void Button::OnPointerUp(const PointerEvent&) { m_Pressed = false; }

void Button::OnPointerClick(const PointerEvent&) {
  if (!IsActiveAndEnabled() || !m_Interactable) return;
  m_OnClick.Invoke();
}

void Button::Deserialize(const nlohmann::json& settings, const SceneReadContext&) {
  m_Interactable = settings.value("interactable", m_Interactable);
}
