#include "engine/application.h"

#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/frame_loop.h"

namespace {
ApplicationState& State() { return Engine::Current().State(); }
}  // namespace

void Application::SetRunInBackground(bool value) { State().RunInBackground = value; }
bool Application::RunInBackground() { return State().RunInBackground; }
void Application::SetTargetFrameRate(int framesPerSecond) { State().TargetFrameRate = framesPerSecond; }
int Application::TargetFrameRate() { return State().TargetFrameRate; }
std::string Application::PersistentDataPath() { return State().PersistentDataPath; }
std::string Application::StreamingAssetsPath() { return State().StreamingAssetsPath; }
std::string Application::DataPath() { return State().DataPath; }
void Application::SetPersistentDataPath(std::string path) { State().PersistentDataPath = std::move(path); }
void Application::SetStreamingAssetsPath(std::string path) { State().StreamingAssetsPath = std::move(path); }
void Application::SetDataPath(std::string path) { State().DataPath = std::move(path); }
bool Application::IsMobilePlatform() { return State().IsMobilePlatform; }
void Application::SetIsMobilePlatform(bool value) { State().IsMobilePlatform = value; }
std::string Application::Version() { return State().AppVersion; }
void Application::SetVersion(std::string version) { State().AppVersion = std::move(version); }
void Application::Quit() { Engine::Current().Quit(); }

void QualitySettings::SetVSyncCount(int count) { State().VSyncCount = count; }
int QualitySettings::VSyncCount() { return State().VSyncCount; }

void Input::SetMultiTouchEnabled(bool value) { State().MultiTouchEnabled = value; }
bool Input::MultiTouchEnabled() { return State().MultiTouchEnabled; }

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
  state.SafeArea = {0, 0, state.ScreenSize.x, state.ScreenSize.y};
}
RectF Screen::SafeArea() { return State().SafeArea; }
void Screen::SetSafeArea(RectF area) { State().SafeArea = area; }

double Time::DeltaTime() { return Engine::Current().Loop().DeltaTime(); }
double Time::Now() { return Engine::Current().Loop().Now(); }
std::uint64_t Time::FrameCount() { return Engine::Current().Loop().FrameCount(); }
