/*
 * Queues injected input and turns it into handler calls when the frame loop reaches its pointer
 * step. Pointer events go to what a raycast finds under them, and each pointer id keeps its own
 * state from press to release. Keys, text and compositions go to the selected object and upwards
 * from it. A key press that no handler marks as used then drives navigation, which submits,
 * cancels or moves the selection.
 */
#include "engine/ui/event_system.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "engine/engine.h"
#include "engine/ui/camera.h"
#include "engine/ui/pointer_routing.h"
#include "engine/ui/raycaster.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/scene_object.h"

namespace {

// Takes the first hit as the topmost; with no hit, the default RaycastHit stands for empty space.
RaycastHit TopmostHit(Vec2 position) {
  auto hits = Raycaster::RaycastAll(position);
  return hits.empty() ? RaycastHit{} : std::move(hits.front());
}

// The centre of a selectable's element in world space (the canvases' shared
// plane): what arrow navigation compares.
std::optional<Vec2> CentreOf(const Selectable& s) {
  auto rt = s.Object().GetComponent<RectTransform>();
  if (!rt) return std::nullopt;
  // Corners 0 and 2 are diagonally opposite, so their midpoint is the centre even for a rotated
  // element.
  const auto corners = rt->WorldCorners();
  return Vec2{(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2};
}

}  // namespace

EventSystem::EventSystem()
    : m_Loop(Engine::Current().Loop()),
      m_Handler(m_Loop.AddStepHandler(FrameStep::PointerEvents, [this] { DeliverQueued(); })) {}

// The step handler captures this, so it must be removed before the object goes away.
EventSystem::~EventSystem() { m_Loop.RemoveStepHandler(m_Handler); }

EventSystem* EventSystem::Current() {
  Engine* engine = Engine::TryCurrent();
  return engine ? &engine->Service<EventSystem>() : nullptr;
}

void EventSystem::InjectPointerDown(Vec2 p, int id) { m_Queue.emplace_back(Kind::Down, p, id); }
void EventSystem::InjectPointerMove(Vec2 p, int id) { m_Queue.emplace_back(Kind::Move, p, id); }
void EventSystem::InjectPointerUp(Vec2 p, int id) { m_Queue.emplace_back(Kind::Up, p, id); }
// Both halves are delivered in one batch, so a click needs a single pointer step.
void EventSystem::InjectPointerClick(Vec2 p, int id) {
  InjectPointerDown(p, id);
  InjectPointerUp(p, id);
}

void EventSystem::InjectScroll(Vec2 p, Vec2 delta) {
  Queued q(Kind::Scroll, p);
  q.Delta = delta;
  m_Queue.push_back(std::move(q));
}
void EventSystem::InjectKeyDown(Key key, std::uint8_t modifiers, bool repeat) {
  Queued q(Kind::KeyDown, {});
  q.KeyPress = {key, modifiers, true, repeat};
  m_Queue.push_back(std::move(q));
}
void EventSystem::InjectKeyUp(Key key, std::uint8_t modifiers) {
  Queued q(Kind::KeyUp, {});
  q.KeyPress = {key, modifiers, false, false};
  m_Queue.push_back(std::move(q));
}
void EventSystem::InjectKey(Key key, std::uint8_t modifiers) {
  InjectKeyDown(key, modifiers);
  InjectKeyUp(key, modifiers);
}
void EventSystem::InjectTextInput(std::u16string text) {
  Queued q(Kind::Text, {});
  q.Text = std::move(text);
  m_Queue.push_back(std::move(q));
}
void EventSystem::InjectComposition(std::u16string text, int cursor) {
  Queued q(Kind::Composition, {});
  q.Text = std::move(text);
  q.Cursor = cursor;
  m_Queue.push_back(std::move(q));
}

// The new selection is stored before any handler runs, so a deselect handler that asks for the
// selection already sees the new one. Passing null only deselects.
void EventSystem::SetSelected(const std::shared_ptr<SceneObject>& object) {
  auto old = m_Selected.lock();
  // Selecting the same object again sends neither a deselect nor a select.
  if (old == object) return;
  m_Selected = object;
  NoEvent none;
  if (old) PointerRouting::Execute<DeselectHandler>(old, none);
  // A deselect handler may have selected something else: that choice stands.
  if (object && m_Selected.lock() == object) PointerRouting::Execute<SelectHandler>(object, none);
}

void EventSystem::DeliverQueued() {
  std::vector<Queued> batch;
  // Handlers may inject more input while this batch is delivered. It lands in the emptied m_Queue
  // and waits for the next delivery, so the loop neither grows nor loses its place.
  batch.swap(m_Queue);
  for (const Queued& q : batch) {
    switch (q.What) {
      case Kind::Scroll: Scroll(q.Position, q.Delta); continue;
      case Kind::KeyDown: KeyDown(q.KeyPress); continue;
      case Kind::KeyUp: {
        // Works on a copy because the batch is const and a handler may mark the event as used.
        KeyEvent e = q.KeyPress;
        PointerRouting::ExecuteUpwards<KeyHandler>(Selected(), e);
        continue;
      }
      case Kind::Text: {
        const TextInputEvent e{q.Text};
        PointerRouting::ExecuteUpwards<TextInputHandler>(Selected(), e);
        continue;
      }
      case Kind::Composition: {
        const CompositionEvent e{q.Text, q.Cursor};
        PointerRouting::ExecuteUpwards<TextInputHandler>(Selected(), e);
        continue;
      }
      default: break;
    }
    // Created on an id's first event and kept after its release, so the next move measures its
    // delta from the last known position.
    PointerState& state = m_Pointers[q.PointerId];
    state.Event.PointerId = q.PointerId;
    switch (q.What) {
      case Kind::Down: Down(state, q.Position); break;
      case Kind::Move: Move(state, q.Position); break;
      case Kind::Up: Up(state, q.Position); break;
      default: break;
    }
  }
}

// Starts a press: resets what the last one left in the event, moves the selection, then records
// the press and drag targets before calling their handlers. Move and Up work from these stored
// targets, not from what lies under the pointer later.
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
  SetSelected(PointerRouting::HandlerTarget<SelectHandler>(hit.Object));
  auto press = PointerRouting::HandlerTarget<PointerDownHandler>(hit.Object);
  if (!press) press = PointerRouting::HandlerTarget<PointerClickHandler>(hit.Object);
  e.PointerPress = press;
  // The drag target is looked up separately from the press target and may be another object, such
  // as a scrolling parent around a button.
  auto drag = PointerRouting::HandlerTarget<DragHandler>(hit.Object);
  e.PointerDrag = drag;
  PointerRouting::Execute<PointerDownHandler>(press, e);
  PointerRouting::Execute<PotentialDragHandler>(drag, e);
}

// Without a press only the position and delta are updated, with no raycast and no handler call.
// During a press the drag target goes on receiving the drag even when the pointer has left it.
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
    // Distance is measured from the press point, not the last move, so slow small moves add up.
    // With a DragThreshold of 10, a move to (6, 8) from the press is exactly 10 away and starts
    // the drag.
    if (e.UseDragThreshold && std::hypot(moved.x, moved.y) < DragThreshold) return;
    e.Dragging = true;
    PointerRouting::Execute<BeginDragHandler>(drag, e);
    auto press = e.PointerPress.lock();
    // When the drag belongs to another object, the press ends here: its target gets its up now,
    // and clearing PointerPress keeps Up from sending a second one or a click. A target that
    // handles both keeps its press.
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
  // A release at a new place counts as a last move first, so the drag handler sees the final
  // position; this may even be what starts the drag.
  if (position != e.Position) Move(state, position);
  e.Delta = {};
  const RaycastHit hit = TopmostHit(position);
  e.CurrentRaycastObject = hit.Object;
  e.CurrentCamera = hit.EventCamera;

  auto press = e.PointerPress.lock();
  PointerRouting::Execute<PointerUpHandler>(press, e);
  // A click needs the release to resolve to the same object as the press, so sliding off a button
  // before letting go cancels it.
  auto clickTarget = PointerRouting::HandlerTarget<PointerClickHandler>(hit.Object);
  if (press && press == clickTarget && e.EligibleForClick) PointerRouting::Execute<PointerClickHandler>(press, e);
  // The end of the drag comes after the up and any click, and only if a drag began.
  if (e.Dragging)
    if (auto drag = e.PointerDrag.lock()) PointerRouting::Execute<EndDragHandler>(drag, e);

  // Cleared after the handlers, which could still read the press and drag state from the event.
  // Clearing Pressed makes a repeated release return at the top.
  state.Pressed = false;
  e.Dragging = false;
  e.EligibleForClick = false;
  e.PointerPress.reset();
  e.PointerDrag.reset();
}

void EventSystem::Scroll(Vec2 position, Vec2 delta) {
  const RaycastHit hit = TopmostHit(position);
  // Uses a fresh event, so scrolling does not disturb a press or drag in progress.
  PointerEvent e;
  e.Position = position;
  e.ScrollDelta = delta;
  e.CurrentRaycastObject = hit.Object;
  e.CurrentCamera = hit.EventCamera;
  PointerRouting::ExecuteUpwards<ScrollHandler>(hit.Object, e);
}

void EventSystem::KeyDown(KeyEvent event) {
  PointerRouting::ExecuteUpwards<KeyHandler>(Selected(), event);
  // Navigate reads the selection again, so it acts on whatever the key handlers left selected.
  if (!event.Used) Navigate(event);
}

void EventSystem::Navigate(const KeyEvent& event) {
  NoEvent none;
  auto selected = Selected();
  switch (event.Code) {
    case Key::Enter:
      PointerRouting::ExecuteUpwards<SubmitHandler>(selected, none);
      return;
    case Key::Escape:
      PointerRouting::ExecuteUpwards<CancelHandler>(selected, none);
      return;
    case Key::Tab:
      SelectNext(event.Shift());
      return;
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down: {
      MoveEvent move;
      move.Direction = event.Code == Key::Left    ? MoveDirection::Left
                       : event.Code == Key::Right ? MoveDirection::Right
                       : event.Code == Key::Up    ? MoveDirection::Up
                                                  : MoveDirection::Down;
      // A move handler that leaves Used unset lets the selection move on as if there were no
      // handler.
      if (selected && PointerRouting::ExecuteUpwards<MoveHandler>(selected, move) && move.Used) return;
      SelectNearest(move.Direction);
      return;
    }
    default:
      return;
  }
}

// Steps through the interactable selectables in the order AllEnabled gives them, wrapping at both
// ends.
void EventSystem::SelectNext(bool backwards) {
  std::vector<Selectable*> usable;
  for (Selectable* s : Selectable::AllEnabled())
    if (s->IsInteractable()) usable.push_back(s);
  if (usable.empty()) return;
  auto selected = Selected();
  // Stays -1 when nothing usable is selected; Tab then starts at the first entry and Shift+Tab at
  // the last.
  std::ptrdiff_t at = -1;
  for (std::size_t i = 0; i < usable.size(); ++i)
    if (&usable[i]->Object() == selected.get()) at = static_cast<std::ptrdiff_t>(i);
  const auto n = static_cast<std::ptrdiff_t>(usable.size());
  // Stepping back adds n - 1 instead of subtracting 1, which keeps the remainder from going
  // negative. With n = 4, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives 4 % 4 = 0.
  std::ptrdiff_t next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
  SetSelected(usable[static_cast<std::size_t>(next)]->Object().shared_from_this());
}

void EventSystem::SelectNearest(MoveDirection direction) {
  auto selected = Selected();
  // With no selection there is no origin to measure from, so any arrow key selects the first
  // usable entry.
  if (!selected) {
    SelectNext(false);
    return;
  }
  auto from = selected->GetComponent<Selectable>();
  const std::optional<Vec2> origin = from ? CentreOf(*from) : std::nullopt;
  // A selected object without a Selectable or a RectTransform has no centre, so the selection
  // stays put.
  if (!origin) return;
  const Vec2 axis = direction == MoveDirection::Left    ? Vec2{-1, 0}
                    : direction == MoveDirection::Right ? Vec2{1, 0}
                    : direction == MoveDirection::Up    ? Vec2{0, 1}
                                                        : Vec2{0, -1};
  Selectable* best = nullptr;
  float bestScore = std::numeric_limits<float>::infinity();
  for (Selectable* s : Selectable::AllEnabled()) {
    if (&s->Object() == selected.get() || !s->IsInteractable()) continue;
    const std::optional<Vec2> c = CentreOf(*s);
    if (!c) continue;
    const Vec2 d = *c - *origin;
    const float along = d.x * axis.x + d.y * axis.y;
    // Drops candidates behind or exactly level with the origin, which also keeps the division
    // below from meeting zero.
    if (along <= 0) continue;
    // Straight ahead beats off to the side: distance over the cosine.
    const float score = (d.x * d.x + d.y * d.y) / along;
    // Moving up, a candidate at offset (3, 4) scores 25 / 4 = 6.25 and loses to one at (0, 6),
    // which scores 36 / 6 = 6 despite being farther away. On a tie the earlier candidate stays.
    if (score < bestScore) {
      bestScore = score;
      best = s;
    }
  }
  // With nothing in that direction the selection is kept; unlike Tab, arrows do not wrap.
  if (best) SetSelected(best->Object().shared_from_this());
}
