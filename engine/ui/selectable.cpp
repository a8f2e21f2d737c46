#include "engine/ui/selectable.h"

#include "engine/settings_reader.h"

void Selectable::SetInteractable(bool value) noexcept {
  m_Interactable = value;
  if (!value) m_Pressed = false;
}

bool Selectable::IsInteractable() const { return m_Interactable && IsActiveAndEnabled(); }

void Selectable::OnPointerDown(const PointerEvent&) {
  if (IsInteractable()) m_Pressed = true;
}

void Selectable::OnPointerUp(const PointerEvent&) { m_Pressed = false; }

void Selectable::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader(settings, ctx, *this).Read("interactable", m_Interactable);
}
