#include "engine/ui/selectable.h"

#include "engine/ui/layout_settings.h"

void Selectable::SetInteractable(bool value) noexcept {
  m_Interactable = value;
  if (!value) m_Pressed = false;
}

bool Selectable::IsInteractable() const { return m_Interactable && IsActiveAndEnabled(); }

void Selectable::OnPointerDown(const PointerEvent&) {
  if (IsInteractable()) m_Pressed = true;
}

void Selectable::OnPointerUp(const PointerEvent&) { m_Pressed = false; }

void Selectable::Deserialize(const nlohmann::json& settings, const SceneReadContext&) {
  m_Interactable = ReadSetting(settings, "interactable", m_Interactable);
}
