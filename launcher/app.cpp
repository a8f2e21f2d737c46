/*
 * Starts the shell: OnStart publishes the component, sets the frame policy and runs EnterGame,
 * which waits, then hands the update manager a callback that loads the module. Quit and
 * destruction pass to the one Hotfix.
 */
#include "launcher/app.h"

#include "engine/application.h"
#include "engine/component_registry.h"
#include "engine/input.h"
#include "engine/quality_settings.h"
#include "engine/screen.h"
#include "launcher/hotfix.h"
#include "launcher/update_dll_manager.h"

SHELL_REGISTER_COMPONENT(App);

std::weak_ptr<App> App::__instance;

std::shared_ptr<App> App::Instance() { return __instance.lock(); }

Hotfix& App::Hotfix() {
  // The :: is needed because the method hides the class of the same name.
  static ::Hotfix* hotfix = new ::Hotfix();  // lives for the whole run, never replaced
  return *hotfix;
}

void App::OnStart() {
  __instance = std::static_pointer_cast<App>(shared_from_this());
  Application::SetRunInBackground(true);
  QualitySettings::SetVSyncCount(2);
  Application::SetTargetFrameRate(30);
  Input::SetMultiTouchEnabled(false);
  Screen::SetSleepTimeout(Screen::kNeverSleep);
  StartTask(EnterGame());
}

void App::OnApplicationQuit() { Hotfix().OnApplicationQuit(); }

void App::OnDestroy() { Hotfix().OnDestroy(); }

FrameTask App::EnterGame() {
  co_await WaitForSeconds{kEntryWaitSeconds};
  // The callback holds only a weak reference, so it does not keep the component alive and does
  // nothing once it is gone.
  std::weak_ptr<App> self = std::static_pointer_cast<App>(shared_from_this());
  UpdateDllManager::Instance().Start([self] {
    if (auto app = self.lock(); app && app->IsAlive()) app->StartTask(App::Hotfix().LoadRelode());
  });
}
