/*
 * Passes each pointer event's position to the callable stored for that event. An empty slot is
 * tested before the call, because calling an empty std::function throws std::bad_function_call.
 */
#include "widgets/drag_component.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(DragComponent);

void DragComponent::ClearRegisterCallback() {
  _pointerDownCallback = nullptr;
  _pointerUpCallback = nullptr;
  _pointerDragCallback = nullptr;
}

void DragComponent::OnPointerDown(const PointerEvent& eventData) {
  if (_pointerDownCallback) _pointerDownCallback(eventData.Position);
}

void DragComponent::OnDrag(const PointerEvent& eventData) {
  if (_pointerDragCallback) _pointerDragCallback(eventData.Position);
}

void DragComponent::OnPointerUp(const PointerEvent& eventData) {
  if (_pointerUpCallback) _pointerUpCallback(eventData.Position);
}
