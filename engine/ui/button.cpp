/*
 * Turns a pointer click into OnClick, dropping it while not interactable.
 */
#include "engine/ui/button.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(Button);

void Button::OnPointerClick(const PointerEvent&) {
  if (IsInteractable()) m_OnClick.Invoke();
}
