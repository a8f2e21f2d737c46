/*
 * Tracks whether a control accepts presses and is held, and keeps a process-wide list of controls
 * that gains an entry on enable.
 */
#include "engine/ui/selectable.h"

#include <algorithm>

#include "engine/settings_reader.h"

namespace {
std::vector<Selectable*>& Registry() {
  // Holds raw, non-owning pointers, which is why the destructor removes the control as well.
  static std::vector<Selectable*> all;
  return all;
}
}  // namespace

const std::vector<Selectable*>& Selectable::AllEnabled() noexcept { return Registry(); }

Selectable::~Selectable() {
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Selectable::OnEnable() { Registry().push_back(this); }

void Selectable::OnDisable() {
  m_Pressed = false;
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Selectable::SetInteractable(bool value) noexcept {
  m_Interactable = value;
  // IsPressed reads only this flag, so it must not outlive interactability.
  if (!value) m_Pressed = false;
}

bool Selectable::IsInteractable() const { return m_Interactable && IsActiveAndEnabled(); }

void Selectable::OnPointerDown(const PointerEvent&) {
  if (IsInteractable()) m_Pressed = true;
}

// Unconditional, so a release clears the press even if the control stopped taking input meanwhile.
void Selectable::OnPointerUp(const PointerEvent&) { m_Pressed = false; }

void Selectable::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader(settings, ctx, *this).Read("interactable", m_Interactable);
}
