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
// Two kinds of window:
//   WindowGraphics::Surface  presenting copies a software frame into the
//                            window's surface (SDL's own framebuffer; no GPU),
//                            so it runs under SDL_VIDEODRIVER=offscreen as
//                            well as on X11 or Wayland;
//   WindowGraphics::Gl       the window has an OpenGL ES 3.0 context
//                            (Context()) that a GlRenderer draws with;
//                            Present(renderer) copies its frame in and swaps.
// A window that cannot open throws std::runtime_error with the reason and
// what to do; so does a run with no display at all unless SDL_VIDEODRIVER
// chooses a driver (SDL would otherwise fall back to an offscreen window that
// nobody sees or can close). A GL window whose display answers but whose GL
// does not (no EGL device, no ES 3 context) throws GlUnavailable, so that a
// caller can open a surface window instead. The GL context is made again
// when it cannot be made current any more (a lost context): its Generation()
// moves on and the renderer makes its objects anew. One window at a time;
// main thread only.
//
// This file and egl_headless_context.cpp are the platform's: the window, its
// events and its GL context sit here and nowhere else.

#include <memory>
#include <stdexcept>
#include <string>

class GlContext;
class GlRenderer;
class Texture2D;

enum class WindowGraphics { Surface, Gl };

// The display works but the GL a WindowGraphics::Gl window needs does not.
class GlUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SdlWindow {
 public:
  SdlWindow(const std::string& title, int width, int height, WindowGraphics graphics = WindowGraphics::Surface);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Handles every pending window event; false once the window was closed.
  bool PumpEvents();
  // Shows `frame` (scaled to the window when their sizes differ). Surface windows.
  void Present(const Texture2D& frame);
  // Draws with `renderer` and shows its frame, scaled to the window's
  // drawable size. GL windows, with the renderer made on Context().
  void Present(GlRenderer& renderer);
  // The window's GL context; nullptr for a surface window.
  [[nodiscard]] std::shared_ptr<GlContext> Context() const { return m_Context; }

  [[nodiscard]] int Width() const;
  [[nodiscard]] int Height() const;
  [[nodiscard]] std::string DriverName() const;
  [[nodiscard]] int PresentedFrames() const noexcept { return m_Presented; }

 private:
  void* m_Window = nullptr;  // SDL_Window
  std::shared_ptr<GlContext> m_Context;
  bool m_Open = true;
  int m_Presented = 0;
};
