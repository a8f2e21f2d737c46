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
// Main thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "core/types.h"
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

  [[nodiscard]] std::size_t QueuedCount() const noexcept { return m_Queue.size(); }
  // The pointer step: delivers every event queued before it began, in order.
  void DeliverQueued();

  // Pixels a pressed pointer must move before a drag begins.
  float DragThreshold = 10;

 private:
  enum class Kind { Down, Move, Up };
  struct Queued {
    Kind What;
    Vec2 Position;
    int PointerId;
  };
  struct PointerState {
    bool Pressed = false;
    PointerEvent Event;
  };

  void Down(PointerState& state, Vec2 position);
  void Move(PointerState& state, Vec2 position);
  void Up(PointerState& state, Vec2 position);

  FrameLoop& m_Loop;
  FrameLoop::HandlerId m_Handler;
  std::vector<Queued> m_Queue;
  std::map<int, PointerState> m_Pointers;
};
