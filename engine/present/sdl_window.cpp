#include "engine/present/sdl_window.h"

#include <SDL.h>  // Required for: the window, its surface and its events

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "engine/application.h"
#include "engine/render/texture2d.h"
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

}  // namespace

SdlWindow::SdlWindow(const std::string& title, int width, int height) {
  // The frame is a CPU picture: the driver's own framebuffer shows it, with no
  // GPU context (and none of the GL libraries loaded for one).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
  m_Window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!m_Window) {
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("the window cannot open: " + reason);
  }
}

SdlWindow::~SdlWindow() {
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
