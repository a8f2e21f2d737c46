#pragma once
// DragComponent: hands the pointer's press, drag moves and release on an
// element to three callables the module registers, with the pointer's
// screen position in pixels: joysticks, drag-to-rotate models, swipe pads.
//
//   auto pad = stick->AddComponent<DragComponent>();
//   pad->RegisterDragCallback([](Vec2 pos) { MoveStick(pos); });
//   pad->ClearRegisterCallback();                        // when the panel closes
//
// One callable per slot: registering replaces the previous one. The slots
// stay set until replaced or cleared and hold their callables (and what they
// capture) by value. The handlers call the slot when set and do nothing
// else. As a drag handler the element is the drag target of presses on it,
// so a scroll view above it does not scroll from those drags.
// No settings. Main thread only.
//
// Cost: one call of the registered callable per pointer event; nothing per
// frame.

#include <functional>

#include "core/types.h"
#include "engine/component.h"
#include "engine/ui/pointer_events.h"

class DragComponent : public Component, public PointerDownHandler, public PointerUpHandler, public DragHandler {
 public:
  using CallBack = std::function<void(Vec2 pos)>;

  void RegisterDownCallback(CallBack call) { _pointerDownCallback = std::move(call); }
  void RegisterUpCallback(CallBack call) { _pointerUpCallback = std::move(call); }
  void RegisterDragCallback(CallBack call) { _pointerDragCallback = std::move(call); }
  void ClearRegisterCallback();

  void OnPointerDown(const PointerEvent& eventData) override;
  void OnDrag(const PointerEvent& eventData) override;
  void OnPointerUp(const PointerEvent& eventData) override;

 private:
  CallBack _pointerDownCallback;
  CallBack _pointerUpCallback;
  CallBack _pointerDragCallback;
};
