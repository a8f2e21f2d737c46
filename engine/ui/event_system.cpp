#include "engine/ui/event_system.h"

#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "engine/ui/camera.h"
#include "engine/ui/pointer_routing.h"
#include "engine/ui/raycaster.h"
#include "engine/scene_object.h"

namespace {

RaycastHit TopmostHit(Vec2 position) {
  auto hits = Raycaster::RaycastAll(position);
  return hits.empty() ? RaycastHit{} : std::move(hits.front());
}

}  // namespace

EventSystem::EventSystem()
    : m_Loop(Engine::Current().Loop()),
      m_Handler(m_Loop.AddStepHandler(FrameStep::PointerEvents, [this] { DeliverQueued(); })) {}

EventSystem::~EventSystem() { m_Loop.RemoveStepHandler(m_Handler); }

EventSystem* EventSystem::Current() {
  Engine* engine = Engine::TryCurrent();
  return engine ? &engine->Service<EventSystem>() : nullptr;
}

void EventSystem::InjectPointerDown(Vec2 p, int id) { m_Queue.push_back({Kind::Down, p, id}); }
void EventSystem::InjectPointerMove(Vec2 p, int id) { m_Queue.push_back({Kind::Move, p, id}); }
void EventSystem::InjectPointerUp(Vec2 p, int id) { m_Queue.push_back({Kind::Up, p, id}); }
void EventSystem::InjectPointerClick(Vec2 p, int id) {
  InjectPointerDown(p, id);
  InjectPointerUp(p, id);
}

void EventSystem::DeliverQueued() {
  std::vector<Queued> batch;
  batch.swap(m_Queue);
  for (const Queued& q : batch) {
    PointerState& state = m_Pointers[q.PointerId];
    state.Event.PointerId = q.PointerId;
    switch (q.What) {
      case Kind::Down: Down(state, q.Position); break;
      case Kind::Move: Move(state, q.Position); break;
      case Kind::Up: Up(state, q.Position); break;
    }
  }
}

void EventSystem::Down(PointerState& state, Vec2 position) {
  if (state.Pressed) Up(state, state.Event.Position);  // a lost release: finish the old press first
  PointerEvent& e = state.Event;
  const RaycastHit hit = TopmostHit(position);
  e.Position = position;
  e.PressPosition = position;
  e.Delta = {};
  e.Dragging = false;
  e.EligibleForClick = true;
  e.UseDragThreshold = true;
  e.PressRaycastObject = hit.Object;
  e.CurrentRaycastObject = hit.Object;
  e.PressCamera = hit.EventCamera;
  e.CurrentCamera = hit.EventCamera;
  state.Pressed = true;

  // The press target takes the down; without a down handler it is the click
  // target, so that a click needs no down handler.
  auto press = PointerRouting::HandlerTarget<PointerDownHandler>(hit.Object);
  if (!press) press = PointerRouting::HandlerTarget<PointerClickHandler>(hit.Object);
  e.PointerPress = press;
  auto drag = PointerRouting::HandlerTarget<DragHandler>(hit.Object);
  e.PointerDrag = drag;
  PointerRouting::Execute<PointerDownHandler>(press, e);
  PointerRouting::Execute<PotentialDragHandler>(drag, e);
}

void EventSystem::Move(PointerState& state, Vec2 position) {
  PointerEvent& e = state.Event;
  e.Delta = position - e.Position;
  e.Position = position;
  if (!state.Pressed) return;
  const RaycastHit hit = TopmostHit(position);
  e.CurrentRaycastObject = hit.Object;
  e.CurrentCamera = hit.EventCamera;
  auto drag = e.PointerDrag.lock();
  if (!drag) return;
  if (!e.Dragging) {
    const Vec2 moved = position - e.PressPosition;
    if (e.UseDragThreshold && std::hypot(moved.x, moved.y) < DragThreshold) return;
    e.Dragging = true;
    PointerRouting::Execute<BeginDragHandler>(drag, e);
    auto press = e.PointerPress.lock();
    if (press && press != drag) {
      PointerRouting::Execute<PointerUpHandler>(press, e);
      e.EligibleForClick = false;
      e.PointerPress.reset();
    }
  }
  PointerRouting::Execute<DragHandler>(drag, e);
}

void EventSystem::Up(PointerState& state, Vec2 position) {
  if (!state.Pressed) return;  // a release without a press reaches nobody
  PointerEvent& e = state.Event;
  if (position != e.Position) Move(state, position);
  e.Delta = {};
  const RaycastHit hit = TopmostHit(position);
  e.CurrentRaycastObject = hit.Object;
  e.CurrentCamera = hit.EventCamera;

  auto press = e.PointerPress.lock();
  PointerRouting::Execute<PointerUpHandler>(press, e);
  auto clickTarget = PointerRouting::HandlerTarget<PointerClickHandler>(hit.Object);
  if (press && press == clickTarget && e.EligibleForClick) PointerRouting::Execute<PointerClickHandler>(press, e);
  if (e.Dragging)
    if (auto drag = e.PointerDrag.lock()) PointerRouting::Execute<EndDragHandler>(drag, e);

  state.Pressed = false;
  e.Dragging = false;
  e.EligibleForClick = false;
  e.PointerPress.reset();
  e.PointerDrag.reset();
}
