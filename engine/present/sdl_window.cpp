#include "engine/present/sdl_window.h"

#include <SDL.h>  // Required for: the window, its surface, its GL context and its events
#include <epoxy/gl.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "engine/application.h"
#include "engine/present/gl_context.h"
#include "engine/present/gl_renderer.h"
#include "engine/render/texture2d.h"
#include "engine/screen.h"
#include "engine/ui/event_system.h"

namespace {

SDL_Window* AsWindow(void* w) { return static_cast<SDL_Window*>(w); }

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

constexpr const char* kWhatToDo =
    "set DISPLAY to a running X server (or WAYLAND_DISPLAY to a Wayland compositor), run the program under "
    "xvfb-run -a, or draw without a screen with SDL_VIDEODRIVER=offscreen";

// The window's OpenGL ES 3.0 context.
class SdlGlContext : public GlContext {
 public:
  explicit SdlGlContext(SDL_Window* window) : m_Window(window) { Make(); }
  ~SdlGlContext() override {
    if (m_Context) SDL_GL_DeleteContext(m_Context);
  }
  void MakeCurrent() override {
    if (SDL_GL_GetCurrentContext() == m_Context && m_Context) return;
    if (SDL_GL_MakeCurrent(m_Window, m_Context) == 0) return;
    // Lost: a new context, and the renderer makes its objects anew.
    SDL_GL_DeleteContext(m_Context);
    m_Context = nullptr;
    Make();
  }
  [[nodiscard]] std::uint64_t Generation() const noexcept override { return m_Generation; }
  [[nodiscard]] std::string Description() const override {
    auto text = [](GLenum name) {
      const auto* s = reinterpret_cast<const char*>(glGetString(name));
      return std::string(s ? s : "?");
    };
    return text(GL_RENDERER) + ", " + text(GL_VERSION);
  }

 private:
  void Make() {
    m_Context = SDL_GL_CreateContext(m_Window);
    if (!m_Context) throw GlUnavailable(std::string("no OpenGL ES 3.0 context for the window: ") + SDL_GetError());
    if (SDL_GL_MakeCurrent(m_Window, m_Context) != 0)
      throw GlUnavailable(std::string("the window's OpenGL ES context cannot be made current: ") + SDL_GetError());
    if (epoxy_gl_version() < 30)
      throw GlUnavailable("the window's OpenGL context is version " + std::to_string(epoxy_gl_version() / 10) + "." +
                          std::to_string(epoxy_gl_version() % 10) + ", not ES 3.0");
    SDL_GL_SetSwapInterval(1);
    ++m_Generation;
  }

  SDL_Window* m_Window;
  SDL_GLContext m_Context = nullptr;
  std::uint64_t m_Generation = 0;
};

}  // namespace

SdlWindow::SdlWindow(const std::string& title, int width, int height, WindowGraphics graphics) {
  const bool gl = graphics == WindowGraphics::Gl;
  if (gl) {
    // ES through EGL where the driver offers it: what a phone has.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  } else {
    // The frame is a CPU picture: the driver's own framebuffer shows it, with no
    // GPU context (and none of the GL libraries loaded for one).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // Without a display SDL falls back to its offscreen driver: a window that
  // nobody sees, with nobody to close it. Only an explicit choice gets it.
  const bool driverChosen = IsSet("SDL_VIDEODRIVER");
  if (!driverChosen && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
    throw std::runtime_error(std::string("the window cannot open: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); ") + kWhatToDo);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("the window cannot start: ") + SDL_GetError() + "; " + kWhatToDo);
  if (const char* driver = SDL_GetCurrentVideoDriver();
      !driverChosen && driver != nullptr && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("the window cannot open: no display answers") +
                             (display != nullptr && display[0] != '\0' ? std::string(" at DISPLAY=") + display : std::string()) + "; " +
                             kWhatToDo);
  }
  if (gl) {
    // One load of the GL library that is never given back: SDL would unload the
    // driver with the last GL window, and a driver unloaded and loaded again per
    // window costs its start-up each time and leaves its caches unreachable.
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
      const std::string reason = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw GlUnavailable("the window's GL library cannot be loaded: " + reason);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  if (gl) flags |= SDL_WINDOW_OPENGL;
  m_Window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  if (!m_Window) {
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The display answered (checked above): what failed is its GL, such as no EGL device.
    if (gl) throw GlUnavailable("the window cannot open with OpenGL ES: " + reason);
    throw std::runtime_error("the window cannot open: " + reason);
  }
  if (gl) {
    try {
      m_Context = std::make_shared<SdlGlContext>(AsWindow(m_Window));
    } catch (...) {
      SDL_DestroyWindow(AsWindow(m_Window));
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw;
    }
  }
}

SdlWindow::~SdlWindow() {
  m_Context.reset();
  SDL_DestroyWindow(AsWindow(m_Window));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlWindow::Width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(AsWindow(m_Window), &w, &h);
  return w;
}

int SdlWindow::Height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(AsWindow(m_Window), &w, &h);
  return h;
}

std::string SdlWindow::DriverName() const {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

bool SdlWindow::PumpEvents() {
  SDL_Event e;
  EventSystem* input = EventSystem::Current();
  // SDL's y runs down from the top; the screen's runs up from the bottom.
  auto toScreen = [&](int x, int y) { return Vec2{static_cast<float>(x), static_cast<float>(Height() - y)}; };
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        m_Open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) m_Open = false;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && e.window.data1 > 0 && e.window.data2 > 0)
          Screen::SetSize(e.window.data1, e.window.data2);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (input && e.button.button == SDL_BUTTON_LEFT) input->InjectPointerDown(toScreen(e.button.x, e.button.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (input && e.button.button == SDL_BUTTON_LEFT) input->InjectPointerUp(toScreen(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (input) input->InjectPointerMove(toScreen(e.motion.x, e.motion.y));
        break;
      default:
        break;
    }
  }
  return m_Open;
}

void SdlWindow::Present(const Texture2D& frame) {
  SDL_Surface* target = SDL_GetWindowSurface(AsWindow(m_Window));
  if (!target || frame.Width() == 0 || frame.Height() == 0) return;
  // The frame's bytes are R, G, B, A in memory: SDL's ABGR8888 on little-endian, RGBA32 everywhere.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Rgba8*>(frame.Pixels().data()), frame.Width(),
                                                           frame.Height(), 32, frame.Width() * 4, SDL_PIXELFORMAT_RGBA32);
  if (!source) return;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  if (source->w == target->w && source->h == target->h) SDL_BlitSurface(source, nullptr, target, nullptr);
  else SDL_BlitScaled(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(AsWindow(m_Window));
  ++m_Presented;
}

void SdlWindow::Present(GlRenderer& renderer) {
  if (!m_Context) throw std::logic_error("SdlWindow::Present(GlRenderer&) on a window without a GL context");
  renderer.Draw();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(AsWindow(m_Window), &w, &h);
  renderer.PresentTo(w, h);
  SDL_GL_SwapWindow(AsWindow(m_Window));
  ++m_Presented;
}
