// Pointer routing: handlers run on an object or its nearest taker, a list
// hands a sideways drag to the scroll view above it, the potential drag at
// the press, drags staying with the object that began them.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_routing.h"

namespace {

// Runs presses and drags on a cell that lies in a list inside an outer view, and compares the
// order in which probe handlers append to one shared vector. The drag tests go through
// EventSystem, while the last test calls PointerRouting directly. InnerList chooses at the begin
// of a drag between itself and the nearest taker above, so the prefixes "inner" and "outer" show
// who got each event. The fixture points this pointer at its own vector before it builds the
// objects and clears it on destruction, so probes may record only while a fixture lives.
std::vector<std::string>* g_Calls = nullptr;  // what the probes saw, in order

// Stands for a scroll view: takes every drag event.
class OuterView : public Component, public PotentialDragHandler, public BeginDragHandler, public DragHandler, public EndDragHandler {
 public:
  void OnPotentialDrag(PointerEvent&) override { g_Calls->push_back("outer potential"); }
  void OnBeginDrag(const PointerEvent&) override { g_Calls->push_back("outer begin"); }
  void OnDrag(const PointerEvent&) override { g_Calls->push_back("outer drag"); }
  void OnEndDrag(const PointerEvent&) override { g_Calls->push_back("outer end"); }
};

// A vertical list: keeps vertical drags, hands sideways ones to the view
// above it for the whole gesture.
class InnerList : public Component, public PotentialDragHandler, public BeginDragHandler, public DragHandler, public EndDragHandler {
 public:
  bool NoThreshold = false;
  // The event is mutable here, unlike in the begin, drag and end calls, so a handler can change
  // how the gesture is judged before the first move.
  void OnPotentialDrag(PointerEvent& e) override {
    g_Calls->push_back("inner potential");
    if (NoThreshold) e.UseDragThreshold = false;
  }
  void OnBeginDrag(const PointerEvent& e) override {
    // Decided once per gesture and kept in m_Relay. From (640, 360) to (700, 362) is 60 against 2,
    // so the drag goes up; to (642, 420) is 2 against 60, so it stays. A tie stays too, as the
    // comparison is strict.
    m_Relay = std::abs(e.Position.x - e.PressPosition.x) > std::abs(e.Position.y - e.PressPosition.y);
    // The search starts at the parent, since this list takes drags itself and would otherwise be
    // the nearest taker.
    if (m_Relay) PointerRouting::ExecuteUpwards<BeginDragHandler>(Object().Parent(), e);
    else g_Calls->push_back("inner begin");
  }
  void OnDrag(const PointerEvent& e) override {
    if (m_Relay) PointerRouting::ExecuteUpwards<DragHandler>(Object().Parent(), e);
    else g_Calls->push_back("inner drag");
  }
  void OnEndDrag(const PointerEvent& e) override {
    if (m_Relay) PointerRouting::ExecuteUpwards<EndDragHandler>(Object().Parent(), e);
    else g_Calls->push_back("inner end");
  }

 private:
  bool m_Relay = false;
};

class Thrower : public Component, public PointerDownHandler {
 public:
  void OnPointerDown(const PointerEvent&) override { throw std::runtime_error("down failed"); }
};

class Recorder : public Component, public PointerDownHandler {
 public:
  void OnPointerDown(const PointerEvent&) override { g_Calls->push_back("recorder down " + Object().Name()); }
};

// Outer (a 600 x 600 view) holds Inner (a list filling it) which holds a
// cell image, all at the screen's centre (640, 360).
class Routing : public ::testing::Test {
 protected:
  Routing() {
    g_Calls = &calls;
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    outer = SceneObject::Create("Outer", canvas);
    outer->AddComponent<RectTransform>()->SetSizeDelta({600, 600});
    outer->AddComponent<OuterView>();
    inner = SceneObject::Create("Inner", outer);
    inner->AddComponent<RectTransform>()->SetSizeDelta({600, 600});
    list = inner->AddComponent<InnerList>();
    cell = SceneObject::Create("Cell", inner);
    cell->AddComponent<RectTransform>()->SetSizeDelta({600, 100});
    cell->AddComponent<Image>();
  }
  ~Routing() override { g_Calls = nullptr; }
  // The first point is the press, the last the release, and those between are moves, so the path
  // must not be empty. Callers repeat the last move as the release point, which keeps the release
  // from adding movement. One Tick follows the whole gesture.
  void Drag(std::vector<Vec2> path) {
    auto* events = EventSystem::Current();
    events->InjectPointerDown(path.front());
    for (std::size_t i = 1; i + 1 < path.size(); ++i) events->InjectPointerMove(path[i]);
    events->InjectPointerUp(path.back());
    engine.Tick(0.1);
  }

  // Declared first, so it exists before the constructor creates objects and is destroyed after the
  // pointers to them.
  Engine engine;
  std::vector<std::string> calls;
  std::shared_ptr<SceneObject> outer, inner, cell;
  std::shared_ptr<InnerList> list;
};

TEST_F(Routing, AListHandsASidewaysDragToTheViewAboveIt) {
  Drag({{640, 360}, {700, 362}, {760, 365}, {760, 365}});
  EXPECT_EQ(calls, (std::vector<std::string>{"inner potential", "outer begin", "outer drag", "outer drag", "outer end"}));

  calls.clear();
  Drag({{640, 360}, {642, 420}, {645, 480}, {645, 480}});
  EXPECT_EQ(calls, (std::vector<std::string>{"inner potential", "inner begin", "inner drag", "inner drag", "inner end"}))
      << "a vertical drag stays with the list";
}

TEST_F(Routing, DragsStayWithTheObjectThatBeganThemWhereverThePointerGoes) {
  // (10, 10) lies outside the 600 x 600 view and is 630 across against 350 down from the press.
  // The list still gets it, because the direction was settled by the first move, 0 against 40.
  Drag({{640, 360}, {640, 400}, {10, 10}, {2000, 2000}, {2000, 2000}});
  EXPECT_EQ(calls, (std::vector<std::string>{"inner potential", "inner begin", "inner drag", "inner drag", "inner drag",
                                             "inner end"}));
}

TEST_F(Routing, APotentialDragHandlerCanSwitchTheThresholdOff) {
  Drag({{640, 360}, {640, 363}, {640, 363}});
  EXPECT_EQ(calls, (std::vector<std::string>{"inner potential"})) << "3 pixels: below the threshold, no drag";

  list->NoThreshold = true;
  calls.clear();
  Drag({{640, 360}, {640, 363}, {640, 363}});
  EXPECT_EQ(calls, (std::vector<std::string>{"inner potential", "inner begin", "inner drag", "inner end"}));
}

TEST_F(Routing, ExecuteRunsEveryTakerOfAnObjectAndContainsFailures) {
  PointerEvent e;
  EXPECT_FALSE(PointerRouting::Execute<PointerDownHandler>(cell, e)) << "nothing on the cell takes a down";
  EXPECT_EQ(PointerRouting::ExecuteUpwards<PointerDownHandler>(cell, e), nullptr) << "nor above it";

  outer->AddComponent<Thrower>();
  outer->AddComponent<Recorder>();
  LogCapture log;
  // The cell and Inner take no down, so the walk ends at Outer. It is returned as the taker even
  // though one of its handlers threw.
  EXPECT_EQ(PointerRouting::ExecuteUpwards<PointerDownHandler>(cell, e), outer);
  EXPECT_TRUE(log.Contains("down failed"));
  EXPECT_EQ(calls, (std::vector<std::string>{"recorder down Outer"})) << "the handler after the failing one still runs";

  outer->GetComponent<Recorder>()->SetEnabled(false);
  outer->GetComponent<Thrower>()->SetEnabled(false);
  EXPECT_FALSE(PointerRouting::CanHandle<PointerDownHandler>(*outer)) << "disabled handlers take nothing";
  // Both Inner and Outer take drags; the nearer one to the cell wins.
  EXPECT_EQ(PointerRouting::HandlerTarget<DragHandler>(cell), inner);
}

}  // namespace
