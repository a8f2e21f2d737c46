#include "engine/ui/event_system.h"

#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "engine/ui/raycaster.h"
#include "engine/scene_object.h"

namespace {

// The handlers of type H on `object` that may take an event.
template <class H>
std::vector<std::pair<std::shared_ptr<Component>, H*>> HandlersOn(const SceneObject& object) {
  std::vector<std::pair<std::shared_ptr<Component>, H*>> found;
  for (const auto& component : object.Components())
    if (auto* handler = dynamic_cast<H*>(component.get()); handler && component->IsActiveAndEnabled())
      found.emplace_back(component, handler);
  return found;
}

// `object` or its nearest ancestor with a handler of type H; nullptr when none.
template <class H>
std::shared_ptr<SceneObject> HandlerObject(std::shared_ptr<SceneObject> object) {
  for (; object; object = object->Parent())
    if (!HandlersOn<H>(*object).empty()) return object;
  return nullptr;
}

template <class H, class Call>
void Execute(const std::shared_ptr<SceneObject>& object, Call call) {
  if (!object || !object->IsAlive()) return;
  for (auto& [component, handler] : HandlersOn<H>(*object)) {
    if (!component->IsAlive() || !component->IsActiveAndEnabled()) continue;  // an earlier handler changed it
    FrameLoop::Contain([&] { call(*handler); });
  }
}

std::shared_ptr<SceneObject> TopmostHit(Vec2 position) {
  auto hits = Raycaster::RaycastAll(position);
  return hits.empty() ? nullptr : hits.front().Object;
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
  auto hit = TopmostHit(position);
  e.Position = position;
  e.PressPosition = position;
  e.Delta = {};
  e.Dragging = false;
  e.EligibleForClick = true;
  e.PressRaycastObject = hit;
  e.CurrentRaycastObject = hit;
  state.Pressed = true;

  // The press target takes the down; without a down handler it is the click
  // target, so that a click needs no down handler.
  auto press = HandlerObject<PointerDownHandler>(hit);
  if (!press) press = HandlerObject<PointerClickHandler>(hit);
  e.PointerPress = press;
  e.PointerDrag = HandlerObject<DragHandler>(hit);
  Execute<PointerDownHandler>(press, [&](PointerDownHandler& h) { h.OnPointerDown(e); });
}

void EventSystem::Move(PointerState& state, Vec2 position) {
  PointerEvent& e = state.Event;
  e.Delta = position - e.Position;
  e.Position = position;
  if (!state.Pressed) return;
  e.CurrentRaycastObject = TopmostHit(position);
  auto drag = e.PointerDrag.lock();
  if (!drag) return;
  if (!e.Dragging) {
    const Vec2 moved = position - e.PressPosition;
    if (std::hypot(moved.x, moved.y) < DragThreshold) return;
    e.Dragging = true;
    Execute<BeginDragHandler>(drag, [&](BeginDragHandler& h) { h.OnBeginDrag(e); });
    auto press = e.PointerPress.lock();
    if (press && press != drag) {
      Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(e); });
      e.EligibleForClick = false;
      e.PointerPress.reset();
    }
  }
  Execute<DragHandler>(drag, [&](DragHandler& h) { h.OnDrag(e); });
}

void EventSystem::Up(PointerState& state, Vec2 position) {
  if (!state.Pressed) return;  // a release without a press reaches nobody
  PointerEvent& e = state.Event;
  if (position != e.Position) Move(state, position);
  e.Delta = {};
  auto hit = TopmostHit(position);
  e.CurrentRaycastObject = hit;

  auto press = e.PointerPress.lock();
  Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(e); });
  auto clickTarget = HandlerObject<PointerClickHandler>(hit);
  if (press && press == clickTarget && e.EligibleForClick)
    Execute<PointerClickHandler>(press, [&](PointerClickHandler& h) { h.OnPointerClick(e); });
  if (e.Dragging)
    if (auto drag = e.PointerDrag.lock()) Execute<EndDragHandler>(drag, [&](EndDragHandler& h) { h.OnEndDrag(e); });

  state.Pressed = false;
  e.Dragging = false;
  e.EligibleForClick = false;
  e.PointerPress.reset();
  e.PointerDrag.reset();
}
