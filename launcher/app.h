#pragma once
// App: the component through which the engine enters the shell. It sits on
// the root object "App" of the first scene ("Scenes/Launch").
//
// When it starts it becomes App::Instance(), fixes the frame policy (run in
// background, vsync every second blank, 30 frames per second, single touch,
// the screen never sleeps) and starts its entry task: wait 5 seconds, then
// UpdateDllManager::Instance().Start(...), whose completion starts
// App::Hotfix().LoadRelode() on this component. It stays for the whole run:
// every launcher task runs on it. The application's quit is forwarded to
// Hotfix::OnApplicationQuit (and so to the module's Launch.OnApplicationQuit),
// its destruction to Hotfix::OnDestroy.
//
// Threads: main thread only.

#include <memory>

#include "engine/component.h"

class Hotfix;

class App : public Component {
 public:
  // The entry task's wait before the version check begins.
  static constexpr double kEntryWaitSeconds = 5;

  // The App that started most recently; nullptr until one has (or once it
  // is gone).
  [[nodiscard]] static std::shared_ptr<App> Instance();
  // The one loader of the run, created empty on the first read.
  [[nodiscard]] static ::Hotfix& Hotfix();

 protected:
  void OnStart() override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

 private:
  friend void ResetLauncherForTests();

  FrameTask EnterGame();

  static std::weak_ptr<App> __instance;
};
