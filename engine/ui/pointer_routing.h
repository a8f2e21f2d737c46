#pragma once
// PointerRouting: runs a pointer event's handler on an object, or on the
// nearest ancestor that takes it. The event system routes every event
// through it, and a handler uses it to hand an event on: a list inside a
// scroll view that sees a sideways drag passes the drag to the scroll view
// above it.
//
//   void OnBeginDrag(const PointerEvent& e) override {
//     if (std::abs(e.Delta.x) > std::abs(e.Delta.y))   // not ours: the outer view scrolls
//       m_Relay = PointerRouting::ExecuteUpwards<BeginDragHandler>(Object().Parent(), e);
//   }
//
// An object takes an event of handler type H when one of its components is
// active and enabled and implements H. Every such component of the object is
// called, in component order; a handler that throws is logged as an error
// (FrameLoop::Contain) and the others still run. A handler that disables or
// destroys a later one stops it being called.
//
// Handler types: PointerDownHandler, PointerUpHandler, PointerClickHandler,
// PotentialDragHandler, BeginDragHandler, DragHandler, EndDragHandler,
// ScrollHandler (pointer_events.h, with a PointerEvent); SelectHandler,
// DeselectHandler, SubmitHandler, CancelHandler (with a NoEvent), KeyHandler
// (a KeyEvent: OnKeyDown or OnKeyUp as its Down says), TextInputHandler (a
// TextInputEvent or a CompositionEvent), MoveHandler (a MoveEvent)
// (input_events.h). Main thread only.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/frame_loop.h"
#include "engine/scene_object.h"
#include "engine/ui/input_events.h"
#include "engine/ui/pointer_events.h"

// The event of the handlers that are told nothing but that it happened.
struct NoEvent {};

class PointerRouting {
 public:
  // Whether `object` takes events of handler type H.
  template <class H>
  [[nodiscard]] static bool CanHandle(const SceneObject& object) {
    for (const auto& component : object.Components())
      if (dynamic_cast<H*>(component.get()) && component->IsActiveAndEnabled()) return true;
    return false;
  }

  // `object` or its nearest ancestor that takes H; nullptr when none.
  template <class H>
  [[nodiscard]] static std::shared_ptr<SceneObject> HandlerTarget(std::shared_ptr<SceneObject> object) {
    for (; object; object = object->Parent())
      if (object->IsAlive() && CanHandle<H>(*object)) return object;
    return nullptr;
  }

  // Runs H's handler of every component of `object` that takes it. Returns
  // whether any did.
  template <class H, class Event>
  static bool Execute(const std::shared_ptr<SceneObject>& object, Event& event) {
    if (!object || !object->IsAlive()) return false;
    std::vector<std::pair<std::shared_ptr<Component>, H*>> handlers;
    for (const auto& component : object->Components())
      if (auto* handler = dynamic_cast<H*>(component.get()); handler && component->IsActiveAndEnabled())
        handlers.emplace_back(component, handler);
    for (auto& [component, handler] : handlers) {
      if (!component->IsAlive() || !component->IsActiveAndEnabled()) continue;  // an earlier handler changed it
      FrameLoop::Contain([&] { Call(*handler, event); });
    }
    return !handlers.empty();
  }

  // Execute on HandlerTarget<H>(object); returns the object that took the
  // event, nullptr when none did.
  template <class H, class Event>
  static std::shared_ptr<SceneObject> ExecuteUpwards(std::shared_ptr<SceneObject> object, Event& event) {
    auto target = HandlerTarget<H>(std::move(object));
    if (target) Execute<H>(target, event);
    return target;
  }

 private:
  static void Call(PointerDownHandler& h, const PointerEvent& e) { h.OnPointerDown(e); }
  static void Call(PointerUpHandler& h, const PointerEvent& e) { h.OnPointerUp(e); }
  static void Call(PointerClickHandler& h, const PointerEvent& e) { h.OnPointerClick(e); }
  static void Call(PotentialDragHandler& h, PointerEvent& e) { h.OnPotentialDrag(e); }
  static void Call(BeginDragHandler& h, const PointerEvent& e) { h.OnBeginDrag(e); }
  static void Call(DragHandler& h, const PointerEvent& e) { h.OnDrag(e); }
  static void Call(EndDragHandler& h, const PointerEvent& e) { h.OnEndDrag(e); }
  static void Call(ScrollHandler& h, const PointerEvent& e) { h.OnScroll(e); }
  static void Call(SelectHandler& h, const NoEvent&) { h.OnSelect(); }
  static void Call(DeselectHandler& h, const NoEvent&) { h.OnDeselect(); }
  static void Call(SubmitHandler& h, const NoEvent&) { h.OnSubmit(); }
  static void Call(CancelHandler& h, const NoEvent&) { h.OnCancel(); }
  static void Call(KeyHandler& h, KeyEvent& e) { e.Down ? h.OnKeyDown(e) : h.OnKeyUp(e); }
  static void Call(TextInputHandler& h, const TextInputEvent& e) { h.OnTextInput(e); }
  static void Call(TextInputHandler& h, const CompositionEvent& e) { h.OnComposition(e); }
  static void Call(MoveHandler& h, MoveEvent& e) { h.OnMove(e); }
};
