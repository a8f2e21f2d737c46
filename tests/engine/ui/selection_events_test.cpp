// Keys, text and selection: a press selects the Selectable it lands on, keys
// and text reach the selected object (or an ancestor taking them), an unused
// key navigates (Tab order, arrows by position, Enter submits, Escape
// cancels), and the wheel scrolls the scroll view under the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"

namespace {

// Drives an engine with injected pointer, key, text and scroll input and checks what the selected
// object receives and in what order. The fixture builds a canvas with three probes, and each probe
// appends its events to one shared log through this pointer, which the fixture sets before it
// creates them and clears in its destructor. Input goes in through the current EventSystem and is
// checked after an engine tick, so a test injects, ticks, then reads the selection or the log.
std::vector<std::string>* g_Log = nullptr;

class Probe : public Selectable, public KeyHandler, public TextInputHandler, public SubmitHandler, public CancelHandler {
 public:
  // Copied into the event's Used flag on each key press: true claims the key, which keeps it from
  // moving the selection.
  bool UseKeys = false;
  void OnSelect() override {
    Selectable::OnSelect();
    g_Log->push_back(Object().Name() + " select");
  }
  void OnDeselect() override {
    Selectable::OnDeselect();
    g_Log->push_back(Object().Name() + " deselect");
  }
  void OnKeyDown(KeyEvent& e) override {
    g_Log->push_back(Object().Name() + " key " + std::to_string(static_cast<int>(e.Code)));
    e.Used = UseKeys;
  }
  void OnTextInput(const TextInputEvent& e) override {
    // Each code unit is narrowed to one char, which keeps ASCII such as "hi" intact but not other
    // text.
    g_Log->push_back(Object().Name() + " text " + std::string(e.Text.begin(), e.Text.end()));
  }
  void OnSubmit() override { g_Log->push_back(Object().Name() + " submit"); }
  void OnCancel() override { g_Log->push_back(Object().Name() + " cancel"); }
};

// Three 100 x 40 probes on a 1280 x 720 overlay canvas: A at the centre, B
// right of it, C below it.
class UiSelection : public ::testing::Test {
 protected:
  UiSelection() {
    g_Log = &log;
    canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    a = Make("A", {0, 0});
    b = Make("B", {200, 0});
    c = Make("C", {0, -100});
  }
  ~UiSelection() override { g_Log = nullptr; }
  std::shared_ptr<Probe> Make(const std::string& name, Vec2 at) {
    auto o = SceneObject::Create(name, canvas);
    auto rt = o->AddComponent<RectTransform>();
    rt->SetSizeDelta({100, 40});
    rt->SetAnchoredPosition(at);
    o->AddComponent<Image>();
    return o->AddComponent<Probe>();
  }
  void Key(Key k, std::uint8_t mods = kModNone) {
    EventSystem::Current()->InjectKey(k, mods);
    engine.Tick(0.1);
  }

  // Declared first, so it exists before the constructor body creates scene objects and is
  // destroyed after the handles below.
  Engine engine;
  std::vector<std::string> log;
  std::shared_ptr<SceneObject> canvas;
  std::shared_ptr<Probe> a, b, c;
};

TEST_F(UiSelection, APressSelectsAndKeysAndTextGoToTheSelectedObject) {
  // The canvas centre is screen (640, 360) and B sits 200 to its right. Click and text share one
  // tick, and the log shows that the press selects B before the text is delivered.
  EventSystem::Current()->InjectPointerClick({640 + 200, 360});  // B
  EventSystem::Current()->InjectTextInput(u"hi");
  engine.Tick(0.1);
  EXPECT_TRUE(b->IsSelected());
  EventSystem::Current()->InjectPointerClick({10, 10});  // nothing there: nothing is selected
  EventSystem::Current()->InjectTextInput(u"lost");
  engine.Tick(0.1);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(EventSystem::Current()->Selected(), nullptr);
  // "lost" leaves no entry, since the second click had already cleared the selection when it was
  // delivered.
  EXPECT_EQ(log, (std::vector<std::string>{"B select", "B text hi", "B deselect"}));
}

TEST_F(UiSelection, UnusedKeysNavigateAndUsedOnesDoNot) {
  // The enum needs its :: here, because inside the fixture a plain Key finds the member function.
  struct Step {
    ::Key Pressed;
    std::uint8_t Mods;
    const char* Selected;
  };
  // The rows depend on their order: each starts from the object the row before it selected. Up
  // from C at (0, -100) reaches A at (0, 0), and Right from there reaches B at (200, 0).
  const Step steps[] = {
      {Key::Tab, kModNone, "A"},    // nothing selected: the first
      {Key::Tab, kModNone, "B"},    {Key::Tab, kModNone, "C"},
      {Key::Tab, kModNone, "A"},    // wraps
      {Key::Tab, kModShift, "C"},   // backwards
      {Key::Up, kModNone, "A"},     {Key::Right, kModNone, "B"},
      {Key::Right, kModNone, "B"},  // nothing further right
      {Key::Left, kModNone, "A"},   {Key::Down, kModNone, "C"},
  };
  for (const Step& s : steps) {
    Key(s.Pressed, s.Mods);
    auto selected = EventSystem::Current()->Selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Name(), s.Selected) << "after key " << static_cast<int>(s.Pressed);
  }
  // The last row left C selected, so a claimed Tab must leave it on C.
  c->UseKeys = true;
  Key(Key::Tab);
  EXPECT_EQ(EventSystem::Current()->Selected()->Name(), "C") << "a used key does not navigate";
  c->UseKeys = false;
  b->SetInteractable(false);
  // From C the first Tab wraps to A; the second passes over B and returns to C.
  Key(Key::Tab);
  Key(Key::Tab);
  EXPECT_EQ(EventSystem::Current()->Selected()->Name(), "C") << "Tab skips what is not interactable";
  // Drops the lines written during navigation, so that the comparison below covers just the two
  // presses.
  log.clear();
  Key(Key::Enter);
  Key(Key::Escape);
  // The key line comes first: the probe sees the key, leaves it unused, and then Enter turns into
  // a submit and Escape into a cancel.
  EXPECT_EQ(log, (std::vector<std::string>{"C key 13", "C submit", "C key 27", "C cancel"}));
}

TEST_F(UiSelection, TheWheelScrollsTheViewUnderThePointer) {
  auto view = SceneObject::Create("View", canvas);
  auto viewRect = view->AddComponent<RectTransform>();
  viewRect->SetSizeDelta({200, 200});
  viewRect->SetAnchoredPosition({-400, 0});
  view->AddComponent<Image>();
  auto content = SceneObject::Create("Content", view)->AddComponent<RectTransform>();
  // 1000 units of content in a view 200 high leave 800 units of travel, so a scroll of 48 has room
  // despite the clamping.
  content->SetSizeDelta({200, 1000});
  auto scroll = view->AddComponent<ScrollRect>();
  scroll->SetContent(content);
  scroll->SetHorizontal(false);
  scroll->SetMovementType(ScrollRect::MovementType::Clamped);
  engine.Tick(0.1);
  // Read after a tick, so the comparison measures the wheel's effect and not the initial
  // placement.
  const float before = content->AnchoredPosition().y;
  EventSystem::Current()->InjectScroll({240, 360}, {0, 48});  // over the view
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(content->AnchoredPosition().y, before + 48);
  EventSystem::Current()->InjectScroll({840, 360}, {0, 48});  // over B: not a scroll view
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(content->AnchoredPosition().y, before + 48);
}

}  // namespace
