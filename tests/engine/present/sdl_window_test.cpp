// The window under SDL's offscreen driver: a presented frame, mouse presses
// and drags reaching UI handlers at screen points (y up), resizes reaching
// the screen size.
#include <gtest/gtest.h>

#include <SDL.h>  // Required for: pushing the events a user would make

#include <cstdlib>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/present/sdl_window.h"
#include "engine/present/software_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_events.h"

namespace {

class Recorder : public Component, public PointerDownHandler, public PointerUpHandler, public DragHandler {
 public:
  std::vector<std::string> Seen;
  void OnPointerDown(const PointerEvent& e) override { Seen.push_back("down " + Where(e)); }
  void OnPointerUp(const PointerEvent& e) override { Seen.push_back("up " + Where(e)); }
  void OnDrag(const PointerEvent& e) override { Seen.push_back("drag " + Where(e)); }

 private:
  static std::string Where(const PointerEvent& e) {
    return std::to_string(static_cast<int>(e.Position.x)) + "," + std::to_string(static_cast<int>(e.Position.y));
  }
};

void PushMouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

class Window : public ::testing::Test {
 protected:
  Window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Screen::SetSize(200, 100);
  }
  Engine engine;
};

TEST_F(Window, MousePressDragAndReleaseReachTheElementUnderThePointer) {
  SdlWindow window("test", 200, 100);
  EXPECT_EQ(window.DriverName(), "offscreen");
  auto canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>();
  auto target = SceneObject::Create("Target", canvasObject);
  target->AddComponent<RectTransform>()->SetSizeDelta({200, 50});
  target->GetComponent<RectTransform>()->SetAnchoredPosition({0, 25});  // the upper half of the screen
  target->AddComponent<Image>();
  auto recorder = target->AddComponent<Recorder>();
  EventSystem::Current()->DragThreshold = 5;

  PushMouse(SDL_MOUSEBUTTONDOWN, 20, 10);  // 10 pixels from the top: y 90 from the bottom
  PushMouse(SDL_MOUSEMOTION, 60, 10);
  PushMouse(SDL_MOUSEBUTTONUP, 60, 10);
  ASSERT_TRUE(window.PumpEvents());
  engine.Tick(1.0 / 30);
  EXPECT_EQ(recorder->Seen, (std::vector<std::string>{"down 20,90", "drag 60,90", "up 60,90"}));

  PushMouse(SDL_MOUSEBUTTONDOWN, 20, 90);  // the lower half: nothing there
  PushMouse(SDL_MOUSEBUTTONUP, 20, 90);
  window.PumpEvents();
  engine.Tick(1.0 / 30);
  EXPECT_EQ(recorder->Seen.size(), 3u);

  window.Present(SoftwareRenderer::Current().Render());
  EXPECT_EQ(window.PresentedFrames(), 1);
}

TEST_F(Window, AResizeSetsTheScreenSizeAndAQuitEndsThePump) {
  SdlWindow window("test", 200, 100);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 320;
  e.window.data2 = 240;
  SDL_PushEvent(&e);
  EXPECT_TRUE(window.PumpEvents());
  EXPECT_EQ(Screen::Width(), 320);
  EXPECT_EQ(Screen::Height(), 240);
  EXPECT_EQ(SoftwareRenderer::Current().Render().Width(), 320);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(window.PumpEvents());
}

}  // namespace
