/*
 * Rebuilds from the controller's object, found by cross-cast; without a Component or object,
 * nothing happens.
 */
#include "engine/ui/layout_controller.h"

#include "engine/component.h"
#include "engine/ui/layout_rebuilder.h"

void LayoutController::RebuildLayout() {
  auto* component = dynamic_cast<Component*>(this);
  if (!component) return;
  if (auto object = component->ObjectPtr()) LayoutRebuilder::RebuildChanged(*object);
}
