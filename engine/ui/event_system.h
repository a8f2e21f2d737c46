#pragma once
// EventSystem: queues pointer input and delivers it to UI elements in the
// frame loop's pointer step (FrameStep::PointerEvents, after the start hooks
// and before the update hooks).
//
//   EventSystem::Current()->InjectPointerClick({640, 360});
//   engine.Tick(1.0 / 30);          // the click reaches the button under (640, 360)
//
// One per engine (an engine service), created by the first Current() call.
// An injected event waits for the next pointer step; events injected while
// handlers run wait for the next frame's. Each event is raycast
// (Raycaster::RaycastAll) and given to the topmost hit object or its nearest
// ancestor that takes it, through PointerRouting (see pointer_events.h for
// the handlers and the down / move / up / click sequence). Events carry the
// camera of the hit's canvas (PressCamera at the press, CurrentCamera after). A topmost hit that takes nothing still
// blocks the elements under it. A handler's exception is logged as an error
// and ends only that call.
//
// Keys, text and composition go to the selected object (SetSelected; a press
// selects the nearest Selectable above what it hits, or nothing), routed as
// input_events.h says; a key down that its handlers leave unused navigates:
// Enter submits, Escape cancels, Tab / Shift+Tab select the next / previous
// interactable Selectable in the order they were enabled, an arrow goes to
// the selected object's MoveHandler or else selects the nearest interactable
// Selectable whose centre lies that way on screen. A wheel turn goes to the
// ScrollHandler of the topmost hit under the pointer or its ancestors.
//
// Main thread only.

#include <cstddef>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "engine/ui/input_events.h"
#include "engine/frame_loop.h"
#include "engine/ui/pointer_events.h"

class SceneObject;

class EventSystem {
 public:
  EventSystem();   // registers the pointer step on Engine::Current()'s loop
  ~EventSystem();  // and removes it
  EventSystem(const EventSystem&) = delete;
  EventSystem& operator=(const EventSystem&) = delete;

  // The current engine's event system; nullptr when no engine is alive.
  [[nodiscard]] static EventSystem* Current();

  void InjectPointerDown(Vec2 screenPosition, int pointerId = 0);
  void InjectPointerMove(Vec2 screenPosition, int pointerId = 0);
  void InjectPointerUp(Vec2 screenPosition, int pointerId = 0);
  // A press and a release at the same point.
  void InjectPointerClick(Vec2 screenPosition, int pointerId = 0);

  // A wheel turn of `delta` steps over `screenPosition` (see PointerEvent::ScrollDelta).
  void InjectScroll(Vec2 screenPosition, Vec2 delta);
  void InjectKeyDown(Key key, std::uint8_t modifiers = kModNone, bool repeat = false);
  void InjectKeyUp(Key key, std::uint8_t modifiers = kModNone);
  // A key press and its release.
  void InjectKey(Key key, std::uint8_t modifiers = kModNone);
  void InjectTextInput(std::u16string text);
  void InjectComposition(std::u16string text, int cursor);

  // The object keys and text go to; nullptr when none. Selecting tells the
  // old one OnDeselect and the new one OnSelect (at once, not queued).
  [[nodiscard]] std::shared_ptr<SceneObject> Selected() const { return m_Selected.lock(); }
  void SetSelected(const std::shared_ptr<SceneObject>& object);

  [[nodiscard]] std::size_t QueuedCount() const noexcept { return m_Queue.size(); }
  // The pointer step: delivers every event queued before it began, in order.
  void DeliverQueued();

  // Pixels a pressed pointer must move before a drag begins.
  float DragThreshold = 10;

 private:
  enum class Kind { Down, Move, Up, Scroll, KeyDown, KeyUp, Text, Composition };
  struct Queued {
    Queued(Kind what, Vec2 position, int pointerId = 0) : What(what), Position(position), PointerId(pointerId) {}
    Kind What;
    Vec2 Position;
    int PointerId;
    Vec2 Delta;           // Scroll
    KeyEvent KeyPress;    // KeyDown, KeyUp
    std::u16string Text;  // Text, Composition
    int Cursor = 0;       // Composition
  };
  struct PointerState {
    bool Pressed = false;
    PointerEvent Event;
  };

  void Down(PointerState& state, Vec2 position);
  void Move(PointerState& state, Vec2 position);
  void Up(PointerState& state, Vec2 position);
  void Scroll(Vec2 position, Vec2 delta);
  void KeyDown(KeyEvent event);
  void Navigate(const KeyEvent& event);
  void SelectNearest(MoveDirection direction);
  void SelectNext(bool backwards);

  FrameLoop& m_Loop;
  FrameLoop::HandlerId m_Handler;
  std::vector<Queued> m_Queue;
  std::map<int, PointerState> m_Pointers;
  std::weak_ptr<SceneObject> m_Selected;
};
