/*
 * Forwards to the ApplicationState of the current engine and keeps no values of its own, so a
 * change of engine changes what is read here.
 */
#include "engine/screen.h"

#include <stdexcept>
#include <string>

#include "engine/engine.h"

namespace {
ApplicationState& State() { return Engine::Current().State(); }
}  // namespace

void Screen::SetSleepTimeout(int timeout) { State().SleepTimeout = timeout; }
int Screen::SleepTimeout() { return State().SleepTimeout; }
int Screen::Width() { return static_cast<int>(State().ScreenSize.x); }
int Screen::Height() { return static_cast<int>(State().ScreenSize.y); }
float Screen::Dpi() { return State().Dpi; }
void Screen::SetDpi(float dpi) { State().Dpi = dpi; }
void Screen::SetSize(int width, int height) {
  if (width < 0 || height < 0)
    throw std::invalid_argument("Screen::SetSize: a size cannot be negative, got " + std::to_string(width) + "x" + std::to_string(height));
  auto& state = State();
  state.ScreenSize = {static_cast<float>(width), static_cast<float>(height)};
  // Replaces any safe area set earlier, so a caller with its own area must set it after the size:
  // SetSize(1280, 720) leaves {0, 0, 1280, 720}.
  state.SafeArea = {0, 0, state.ScreenSize.x, state.ScreenSize.y};
}
RectF Screen::SafeArea() { return State().SafeArea; }
void Screen::SetSafeArea(RectF area) { State().SafeArea = area; }

