// The window under SDL's offscreen driver: a presented frame, mouse presses
// and drags reaching UI handlers at screen points (y up), resizes reaching
// the screen size.
#include <gtest/gtest.h>

#include <SDL.h>  // Required for: pushing the events a user would make
#include <epoxy/gl.h>  // Required for: reading the GL window's own pixels

#include <cstdlib>
#include <vector>

#include "core/utf.h"
#include "engine/input.h"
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

class Recorder : public Component,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public DragHandler,
                 public SelectHandler,
                 public KeyHandler,
                 public TextInputHandler,
                 public ScrollHandler {
 public:
  std::vector<std::string> Seen;
  void OnSelect() override {}
  void OnKeyDown(KeyEvent& e) override {
    Seen.push_back("key " + std::to_string(static_cast<int>(e.Code)) + " mods " + std::to_string(e.Modifiers) +
                   (e.Repeat ? " repeat" : ""));
  }
  void OnKeyUp(KeyEvent& e) override { Seen.push_back("key up " + std::to_string(static_cast<int>(e.Code))); }
  void OnTextInput(const TextInputEvent& e) override { Seen.push_back("text " + Utf16ToUtf8(e.Text)); }
  void OnComposition(const CompositionEvent& e) override {
    Seen.push_back("compose " + Utf16ToUtf8(e.Text) + " at " + std::to_string(e.Cursor));
  }
  void OnScroll(const PointerEvent& e) override {
    Seen.push_back("scroll " + std::to_string(static_cast<int>(e.ScrollDelta.y)) + " at " + Where(e));
  }
  void OnPointerDown(const PointerEvent& e) override { Seen.push_back("down " + Where(e) + " #" + std::to_string(e.PointerId)); }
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
  EXPECT_EQ(recorder->Seen, (std::vector<std::string>{"down 20,90 #0", "drag 60,90", "up 60,90"}));

  PushMouse(SDL_MOUSEBUTTONDOWN, 20, 90);  // the lower half: nothing there
  PushMouse(SDL_MOUSEBUTTONUP, 20, 90);
  window.PumpEvents();
  engine.Tick(1.0 / 30);
  EXPECT_EQ(recorder->Seen.size(), 3u);

  window.Present(SoftwareRenderer::Current().Render());
  EXPECT_EQ(window.PresentedFrames(), 1);
}

void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  SDL_PushEvent(&e);
}

// A 200 x 100 window whose upper half is a Recorder.
class WindowInput : public Window {
 protected:
  WindowInput() {
    auto canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>();
    target = SceneObject::Create("Target", canvasObject);
    target->AddComponent<RectTransform>()->SetSizeDelta({200, 50});
    target->GetComponent<RectTransform>()->SetAnchoredPosition({0, 25});
    target->AddComponent<Image>();
    recorder = target->AddComponent<Recorder>();
  }
  void Pump() {
    ASSERT_TRUE(window.PumpEvents());
    engine.Tick(1.0 / 30);
  }
  SdlWindow window{"test", 200, 100};
  std::shared_ptr<SceneObject> target;
  std::shared_ptr<Recorder> recorder;
};

TEST_F(WindowInput, WithMultiTouchOffOnlyTheFirstFingerDrivesAPointer) {
  for (const bool multiTouch : {false, true}) {
    SCOPED_TRACE(multiTouch ? "multi-touch on" : "multi-touch off");
    Input::SetMultiTouchEnabled(multiTouch);
    recorder->Seen.clear();
    PushFinger(SDL_FINGERDOWN, 7, 0.1f, 0.1f);   // (20, 90) on screen
    PushFinger(SDL_FINGERDOWN, 8, 0.5f, 0.2f);   // a second finger
    PushFinger(SDL_FINGERUP, 8, 0.5f, 0.2f);
    PushFinger(SDL_FINGERUP, 7, 0.1f, 0.1f);
    // SDL's own mouse events made of the touch are not a second press.
    SDL_Event synthetic{};
    synthetic.type = SDL_MOUSEBUTTONDOWN;
    synthetic.button.which = SDL_TOUCH_MOUSEID;
    synthetic.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&synthetic);
    Pump();
    const std::vector<std::string> expected =
        multiTouch ? std::vector<std::string>{"down 20,90 #1", "down 100,80 #2", "up 100,80", "up 20,90"}
                   : std::vector<std::string>{"down 20,90 #1", "up 20,90"};
    EXPECT_EQ(recorder->Seen, expected);
  }
  Input::SetMultiTouchEnabled(true);
}

TEST_F(WindowInput, KeysTextCompositionAndTheWheelReachTheirTargets) {
  EventSystem::Current()->SetSelected(target);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_LEFT;
  key.key.keysym.mod = KMOD_LSHIFT | KMOD_RCTRL;
  key.key.repeat = 1;
  SDL_PushEvent(&key);
  key.type = SDL_KEYUP;
  key.key.keysym.sym = SDLK_a;
  key.key.keysym.mod = KMOD_NONE;
  SDL_PushEvent(&key);
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "\xf0\x9f\x98\x80ni", sizeof edit.edit.text);  // an emoji (two code units), "ni"
  edit.edit.start = 2;
  SDL_PushEvent(&edit);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "\xe4\xbd\xa0", sizeof text.text.text);  // 你
  SDL_PushEvent(&text);
  PushMouse(SDL_MOUSEMOTION, 20, 10);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;  // one notch away from the user
  SDL_PushEvent(&wheel);
  Pump();
  std::vector<std::string> expected{"key " + std::to_string(static_cast<int>(Key::Left)) + " mods 3 repeat",
                                    "key up 97", "compose \xf0\x9f\x98\x80ni at 3", "text \xe4\xbd\xa0"};
  expected.emplace_back("scroll -48 at 20,90");
  EXPECT_EQ(recorder->Seen, expected);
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

TEST_F(Window, AGlWindowDrawsWithTheGpuAtTheSizeItIsResizedTo) {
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
  EXPECT_EQ(frame.GetPixel(160, 120), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(frame.GetPixel(5, 5), SoftwareRenderer::kClearColor);
}

}  // namespace
