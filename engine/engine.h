#pragma once
// The engine: the process's platform. It owns the scene, the frame loop, the
// application settings, the packaged resources and the web request system,
// and is reached from anywhere on the main thread as Engine::Current().
//
//   Engine engine(EngineConfig{.ResourcesPath = "app/Resources"});
//   engine.GetScene().Load("Scenes/Launch");
//   while (!engine.QuitRequested()) engine.Tick(1.0 / 30);
//
// Exactly one engine is alive at a time; besides the table of registered
// component types it is the only process-wide state the engine keeps. A test makes its own engine and drives it frame by frame
// with the dt it chooses, so a five-second wait takes no real time.
//
// Where things are:
//   frame_loop.h        the order of a frame's steps; hook dispatch and containment
//   scene_object.h      objects: hierarchy, active flags, transform, find by path
//   component.h         components and their hooks
//   scene.h             the scene's roots and the scene file format
//   scene_read_context.h, component_registry.h   what scene files need
//   settings_reader.h   the one reader of components' scene settings
//   application.h       application settings; quality_settings.h, input.h,
//   screen.h, time.h    the other platform settings, one class each
//   resources.h         packaged raw resources and settings assets
//   web_request.h       HTTP requests polled by the loop
//   ui/rect_transform.h, ui/canvas.h, ui/graphic.h, ui/text.h, ui/button.h,
//   ui/event_system.h, ui/pointer_routing.h, ui/camera.h, ui/display.h,
//   ui/clip_rect.h   the UI
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/types.h"
#include "engine/application_state.h"

class FrameLoop;
class Scene;
class Resources;
class WebRequestSystem;  // engine/web_request.h; polled once per frame by the loop

struct EngineConfig {
  std::string PersistentDataPath;   // writable app folder, no trailing separator
  std::string StreamingAssetsPath;  // packaged-assets folder, no trailing separator
  std::string DataPath;             // application data folder
  // Folder of packaged resources: settings asset "Config/ChannlSetting" is
  // <dir>/Config/ChannlSetting.json, raw resource "Android/mscorlib.dll" is
  // <dir>/Android/mscorlib.dll.
  std::string ResourcesPath;
  bool IsMobilePlatform = true;
  std::string AppVersion = "1.3.0";
  Vec2 ScreenSize{1280, 720};
};

class Engine {
 public:
  // Registers itself as Engine::Current(); throws std::logic_error when
  // another engine is alive.
  explicit Engine(EngineConfig config = {});
  // Destroys every scene object (their disable and destroy hooks run), then
  // the services, then unregisters.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Throws std::logic_error when no engine is alive.
  [[nodiscard]] static Engine& Current();
  [[nodiscard]] static Engine* TryCurrent() noexcept;

  [[nodiscard]] FrameLoop& Loop() noexcept { return *m_Loop; }
  [[nodiscard]] Scene& GetScene() noexcept { return *m_Scene; }
  [[nodiscard]] ApplicationState& State() noexcept { return m_State; }
  [[nodiscard]] const ApplicationState& State() const noexcept { return m_State; }
  [[nodiscard]] Resources& Res() noexcept { return *m_Resources; }
  // The system the loop polls (engine/web_request.h).
  [[nodiscard]] WebRequestSystem& WebRequests();

  // One frame; see FrameLoop::Tick for the order of its steps.
  void Tick(double deltaSeconds);

  // Application quit: the quit hook of every live component, in scene order,
  // then QuitRequested() is true. A second call does nothing.
  void Quit();
  [[nodiscard]] bool QuitRequested() const noexcept { return m_State.QuitRequested; }

  // An engine-wide object of type T (default-constructed on first use, one per
  // engine, destroyed with the engine after the scene). How the UI layer keeps
  // its event system and its dirty-graphic registry without global state.
  template <class T>
  T& Service() {
    if (T* found = TryService<T>()) return *found;
    auto created = std::make_shared<T>();
    T& ref = *created;
    m_Services.emplace_back(std::type_index(typeid(T)), std::move(created));
    return ref;
  }
  template <class T>
  [[nodiscard]] T* TryService() const noexcept {
    for (const auto& [type, service] : m_Services)
      if (type == std::type_index(typeid(T))) return static_cast<T*>(service.get());
    return nullptr;
  }

 private:
  ApplicationState m_State;
  std::unique_ptr<FrameLoop> m_Loop;
  std::unique_ptr<Resources> m_Resources;
  std::unique_ptr<WebRequestSystem> m_WebRequests;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_Services;
  std::unique_ptr<Scene> m_Scene;  // last member: destroyed first
};
