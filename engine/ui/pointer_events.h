#pragma once
// Pointer events: what a handler is told, and the handler interfaces a
// component implements to take them.
//
//   class Knob : public Component, public PointerDownHandler, public DragHandler {
//     void OnPointerDown(const PointerEvent& e) override { start = e.Position; }
//     void OnDrag(const PointerEvent& e) override { Move(e.Delta); }
//   };
//
// The EventSystem delivers each event to the object that the raycast hit,
// or, when that object has no active and enabled component taking this kind
// of event, to its nearest ancestor that has one; every such component of
// that object is called, in component order.
//
// Sequence for one pointer: down (PointerDown on the press target, then
// PotentialDrag on the drag target), any number of moves (BeginDrag once the
// pointer has moved DragThreshold pixels from the press, then Drag on every
// move; all drag events go to the drag target chosen at the press), up (PointerUp on the press
// target, then PointerClick when the pointer is released over the same click
// target it was pressed on, then EndDrag when dragging). Starting a drag on
// another object than the press target sends the press target its
// PointerUp at once and cancels the click. A move without a press reaches
// nobody (there is no hover).
//
// A handler may hand an event on: PointerRouting::ExecuteUpwards (see
// pointer_routing.h) runs it on the nearest ancestor that takes it.
//
// Interfaces and plain event data: the handlers are called on the main thread
// only.

#include <memory>

#include "core/types.h"

class Camera;
class SceneObject;

struct PointerEvent {
  int PointerId = 0;
  Vec2 Position;       // screen pixels, y up
  Vec2 Delta;          // movement since the pointer's previous event
  Vec2 PressPosition;  // where it went down
  std::weak_ptr<SceneObject> PressRaycastObject;    // what the press hit
  std::weak_ptr<SceneObject> CurrentRaycastObject;  // what this event hit
  std::weak_ptr<SceneObject> PointerPress;          // the press (and click) target
  std::weak_ptr<SceneObject> PointerDrag;           // the drag target
  // The cameras that see the press and this event's hit (none: an overlay
  // canvas); what ScreenPointToLocalPointInRectangle takes.
  std::weak_ptr<Camera> PressCamera;
  std::weak_ptr<Camera> CurrentCamera;
  bool Dragging = false;
  bool EligibleForClick = false;
  // A PotentialDragHandler may switch it off at the press: the drag then
  // begins with the first move.
  bool UseDragThreshold = true;
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEvent& event) = 0;
};

class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEvent& event) = 0;
};

class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEvent& event) = 0;
};

// Told at the press, on the object that would take the drag, before any
// move: a scroll view stops its inertia here, a handler may switch off the
// drag threshold.
class PotentialDragHandler {
 public:
  virtual ~PotentialDragHandler() = default;
  virtual void OnPotentialDrag(PointerEvent& event) = 0;
};

class BeginDragHandler {
 public:
  virtual ~BeginDragHandler() = default;
  virtual void OnBeginDrag(const PointerEvent& event) = 0;
};

class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void OnDrag(const PointerEvent& event) = 0;
};

class EndDragHandler {
 public:
  virtual ~EndDragHandler() = default;
  virtual void OnEndDrag(const PointerEvent& event) = 0;
};
