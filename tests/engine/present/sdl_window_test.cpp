// The window under SDL's offscreen driver: a presented frame, mouse presses
// and drags reaching UI handlers at screen points (y up), resizes reaching
// the screen size.
#include <gtest/gtest.h>

#include <SDL.h>  // Required for: pushing the events a user would make
#include <epoxy/gl.h>  // Required for: reading the GL window's own pixels

#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/present/gl_context.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/sdl_window.h"
#include "engine/present/software_renderer.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_events.h"

namespace {

// Each handler appends one line to Seen in the order of arrival, so a single comparison of the
// vector checks the kind, the order and the screen position of the events. Positions are truncated
// to whole pixels.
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

// SDL_Event is a union, so the type decides which member is filled: motion for a move, button for
// a press or release. The event only waits in SDL's queue until a window pumps it; y counts from
// the window's top.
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
  // The engine member is already constructed when this body runs. The driver must be set here
  // because SDL reads the variable when its video starts, which is when a test makes its window.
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
  // The element is placed from the middle of the 200 x 100 screen, so it covers y 50 to 100.
  target->GetComponent<RectTransform>()->SetAnchoredPosition({0, 25});  // the upper half of the screen
  target->AddComponent<Image>();
  auto recorder = target->AddComponent<Recorder>();
  // The move from x 20 to 60 is 40 pixels, well over this threshold, so it counts as a drag.
  EventSystem::Current()->DragThreshold = 5;

  PushMouse(SDL_MOUSEBUTTONDOWN, 20, 10);  // 10 pixels from the top: y 90 from the bottom
  PushMouse(SDL_MOUSEMOTION, 60, 10);
  PushMouse(SDL_MOUSEBUTTONUP, 60, 10);
  // All three events go through one pump and one tick, so the expected list also shows that none
  // is lost or reordered within a frame.
  ASSERT_TRUE(window.PumpEvents());
  engine.Tick(1.0 / 30);
  EXPECT_EQ(recorder->Seen, (std::vector<std::string>{"down 20,90", "drag 60,90", "up 60,90"}));

  PushMouse(SDL_MOUSEBUTTONDOWN, 20, 90);  // the lower half: nothing there
  PushMouse(SDL_MOUSEBUTTONUP, 20, 90);
  window.PumpEvents();
  engine.Tick(1.0 / 30);
  // The count is still three: neither the press nor the release at y 10 from the bottom reached
  // the element.
  EXPECT_EQ(recorder->Seen.size(), 3u);

  window.Present(SoftwareRenderer::Current().Render());
  EXPECT_EQ(window.PresentedFrames(), 1);
}

TEST_F(Window, AResizeSetsTheScreenSizeAndAQuitEndsThePump) {
  SdlWindow window("test", 200, 100);
  // Pushing this event does not resize the SDL window itself; the new size reaches Screen from
  // data1 (width) and data2 (height).
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 320;
  e.window.data2 = 240;
  SDL_PushEvent(&e);
  EXPECT_TRUE(window.PumpEvents());
  EXPECT_EQ(Screen::Width(), 320);
  EXPECT_EQ(Screen::Height(), 240);
  // No tick lies between the resize and this call, so the renderer takes the screen size at the
  // time it draws.
  EXPECT_EQ(SoftwareRenderer::Current().Render().Width(), 320);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(window.PumpEvents());
}

TEST_F(Window, AGlWindowDrawsWithTheGpuAtTheSizeItIsResizedTo) {
  // Declared outside the try block so that the window outlives it; only the construction may
  // throw.
  std::unique_ptr<SdlWindow> window;
  try {
    window = std::make_unique<SdlWindow>("test", 200, 100, WindowGraphics::Gl);
  } catch (const std::exception& e) {
#if defined(__aarch64__)
    GTEST_SKIP() << "aarch64 (run under qemu-user here): no GL window: " << e.what();
#else
    FAIL() << e.what() << " (scripts/setup.sh installs Mesa's EGL and llvmpipe)";
#endif
  }
  ASSERT_TRUE(window->Context());
  EXPECT_NE(window->Context()->Description().find("OpenGL ES 3"), std::string::npos) << window->Context()->Description();
  auto canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>();
  auto square = SceneObject::Create("Square", canvasObject);
  square->AddComponent<RectTransform>()->SetSizeDelta({40, 40});
  // The square covers x 80 to 120 and y 30 to 70, clear of the bar at y 90 to 100. The batch count
  // below depends on the two not overlapping.
  square->AddComponent<Image>()->SetColor({1, 0, 0, 1});
  auto top = SceneObject::Create("Top", canvasObject);
  top->AddComponent<RectTransform>()->SetSizeDelta({200, 10});
  top->GetComponent<RectTransform>()->SetAnchoredPosition({0, 45});  // the top ten rows
  top->AddComponent<Image>()->SetColor({0, 0, 1, 1});
  GlRenderer renderer(window->Context());
  // What the window's own framebuffer holds: the top of the screen at its top (GL's rows run upwards).
  renderer.Draw();
  renderer.PresentTo(200, 100);
  Rgba8 upper{}, lower{};
  // Framebuffer 0 is the window's own. It is read before window->Present, because after a buffer
  // swap the contents of the back buffer are undefined.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(100, 95, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &upper);
  glReadPixels(100, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &lower);
  EXPECT_EQ(upper, (Rgba8{0, 0, 255, 255})) << "the blue bar at the window's top";
  EXPECT_EQ(lower, SoftwareRenderer::kClearColor);
  window->Present(renderer);
  EXPECT_EQ(window->PresentedFrames(), 1);
  EXPECT_EQ(renderer.Stats().DrawCalls, 1) << "two untextured quads apart: one batch";

  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 320;
  e.window.data2 = 240;
  SDL_PushEvent(&e);
  ASSERT_TRUE(window->PumpEvents());
  engine.Tick(1.0 / 30);  // the canvas follows the screen
  window->Present(renderer);
  const Texture2D& frame = renderer.Render();
  ASSERT_EQ(frame.Width(), 320);
  // On 320 x 240 the square is centred at (160, 120) again. The bar is still 200 wide and 45 above
  // the centre, so the corner pixel below stays clear.
  EXPECT_EQ(frame.GetPixel(160, 120), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(frame.GetPixel(5, 5), SoftwareRenderer::kClearColor);
}

}  // namespace
