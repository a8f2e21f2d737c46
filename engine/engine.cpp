#include "engine/engine.h"

#include <stdexcept>

#include "engine/frame_loop.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/web_request.h"

namespace {

// The process's platform: the one engine alive, if any.
Engine* g_Current = nullptr;

}  // namespace

Engine::Engine(EngineConfig config)
    : m_Loop(std::make_unique<FrameLoop>(*this)),
      m_Resources(std::make_unique<Resources>(config.ResourcesPath)),
      m_Scene(std::make_unique<Scene>()) {
  if (g_Current) throw std::logic_error("Engine: another engine is alive; only one may exist at a time");
  m_State.PersistentDataPath = std::move(config.PersistentDataPath);
  m_State.StreamingAssetsPath = std::move(config.StreamingAssetsPath);
  m_State.DataPath = std::move(config.DataPath);
  m_State.IsMobilePlatform = config.IsMobilePlatform;
  m_State.AppVersion = std::move(config.AppVersion);
  m_State.ScreenSize = config.ScreenSize;
  m_State.SafeArea = {0, 0, config.ScreenSize.x, config.ScreenSize.y};
  m_WebRequests = std::make_unique<WebRequestSystem>();
  m_Loop->AddStepHandler(FrameStep::WebRequests, [this] { m_WebRequests->Poll(); });
  g_Current = this;
}

Engine::~Engine() {
  // Hooks that run while the scene goes down may still reach Engine::Current().
  m_Scene->Clear();
  // Newest first: a service may use one made before it. They may still
  // unhook from the loop.
  while (!m_Services.empty()) m_Services.pop_back();
  // Task frames go while their requests' system and Engine::Current() remain.
  m_Loop.reset();
  m_WebRequests.reset();
  if (g_Current == this) g_Current = nullptr;
}

Engine& Engine::Current() {
  if (!g_Current) throw std::logic_error("Engine::Current: no engine is alive");
  return *g_Current;
}

Engine* Engine::TryCurrent() noexcept { return g_Current; }

WebRequestSystem& Engine::WebRequests() {
  if (!m_WebRequests) throw std::logic_error("Engine::WebRequests: this build has no web request system");
  return *m_WebRequests;
}

void Engine::Tick(double deltaSeconds) { m_Loop->Tick(deltaSeconds); }

void Engine::Quit() {
  if (m_State.QuitRequested) return;
  for (const auto& component : m_Scene->ComponentsInOrder())
    if (component->IsAlive()) FrameLoop::Dispatch(*component, ComponentHook::ApplicationQuit);
  m_State.QuitRequested = true;
}
