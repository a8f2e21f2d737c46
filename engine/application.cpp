/*
 * Forwards static calls to the engine that is current at that moment. Settings are plain fields of
 * its ApplicationState, stored without validation, while quitting goes to the engine itself. This
 * code keeps no copy of its own, so values set on one engine are not carried over to another by
 * it.
 */
#include "engine/application.h"

#include <string>
#include <utility>

#include "engine/engine.h"

namespace {
// Looked up afresh on each call; holding on to the reference would tie callers to one engine's
// lifetime.
ApplicationState& State() { return Engine::Current().State(); }
}  // namespace

void Application::SetRunInBackground(bool value) { State().RunInBackground = value; }
bool Application::RunInBackground() { return State().RunInBackground; }
void Application::SetTargetFrameRate(int framesPerSecond) { State().TargetFrameRate = framesPerSecond; }
int Application::TargetFrameRate() { return State().TargetFrameRate; }
// Returned by value, so the caller's string is unaffected by a later set.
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

