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
// clicks and drags work. A resize sets Screen::SetSize to the window's new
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

#include <string>

class Texture2D;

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

 private:
  void* m_Window = nullptr;  // SDL_Window
  bool m_Open = true;
  int m_Presented = 0;
};
