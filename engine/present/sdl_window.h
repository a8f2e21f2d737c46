#pragma once
// SdlWindow: a desktop window (SDL2) that shows rendered frames and turns
// the mouse and resizes into the engine's input.
//
//   SdlWindow window("shell", Screen::Width(), Screen::Height());
//   while (window.PumpEvents()) {            // mouse -> pointer events, resize -> Screen size
//     engine.Tick(dt);
//     window.Present(SoftwareRenderer::Current().Render());
//   }
//
// The left mouse button is pointer 0: press, move while pressed (and hover
// moves), release reach EventSystem::Current() in screen pixels, y up, so
// clicks and drags work. The wheel is a scroll event where the mouse last moved
// (kWheelStepPixels per notch). A finger is a pointer too: with
// Input::MultiTouchEnabled() each finger down gets its own pointer id from 1
// up; with it off only the first finger down counts (pointer 1) until it
// lifts, and the others are ignored. Mouse events SDL makes up from touches
// are dropped, so a tap is one press. Keys (engine Key codes with modifiers
// and repeat), committed text and the input method's composition go to the
// event system's selected object. While the window is open the Clipboard is
// the system's. A resize sets Screen::SetSize to the window's new
// size; the next frame is rendered at it. Closing the window (or SDL's quit
// event) makes PumpEvents return false.
//
// Presenting copies the frame into the window's surface (SDL's own
// framebuffer; no GPU needed), so it runs under SDL_VIDEODRIVER=offscreen
// as well as on X11 or Wayland. A window that cannot open throws
// std::runtime_error with the reason and what to do; so does a run with no
// display at all unless SDL_VIDEODRIVER chooses a driver (SDL would otherwise
// fall back to an offscreen window that nobody sees or can close). One window
// at a time; main thread only.

#include <map>
#include <string>

class Texture2D;
union SDL_Event;

class SdlWindow {
 public:
  SdlWindow(const std::string& title, int width, int height);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Handles every pending window event; false once the window was closed.
  bool PumpEvents();
  // Shows `frame` (scaled to the window when their sizes differ).
  void Present(const Texture2D& frame);

  [[nodiscard]] int Width() const;
  [[nodiscard]] int Height() const;
  [[nodiscard]] std::string DriverName() const;
  [[nodiscard]] int PresentedFrames() const noexcept { return m_Presented; }

  static constexpr float kWheelStepPixels = 48;

 private:
  // The one place that turns SDL's input events into the engine's.
  void DeliverInput(const SDL_Event& event);

  void* m_Window = nullptr;  // SDL_Window
  bool m_Open = true;
  int m_Presented = 0;
  // Finger id -> pointer id of the fingers down; with multi-touch off at most one.
  std::map<long long, int> m_Fingers;
  int m_MouseX = 0, m_MouseY = 0;  // where the mouse last moved, SDL's pixels: where the wheel scrolls
};
