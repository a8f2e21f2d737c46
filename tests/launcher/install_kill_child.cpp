// A start of the real launcher chain (first scene, version check, download,
// install, load) that ends itself with SIGKILL once the install step named
// on the command line is done, the way a phone kills an app in the
// background. Used by module_install_test.cpp.
//
//   install_kill_child APP_DIR DATA_DIR STEP|none
//
// Exit status: 0 when Launch.Start ran, 1 when the start stopped elsewhere.

#include <signal.h>  // Required for: raise(SIGKILL)

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/web_request.h"
#include "launcher/app.h"
#include "launcher/hotfix.h"
#include "launcher/module_install.h"

namespace {

std::string g_KillAt;

bool BoxShown() {
  auto box = SceneObject::Find("App/Canvas/Root_0/UILaunch/UICommon_MessageBox");
  return box && box->ActiveSelf();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: install_kill_child APP_DIR DATA_DIR STEP|none\n");
    return 2;
  }
  const std::string app = argv[1];
  g_KillAt = argv[3];
  ModuleInstall::SetStepHookForTests([](std::string_view step) {
    if (step == g_KillAt) ::raise(SIGKILL);
  });
  EngineConfig config;
  config.PersistentDataPath = argv[2];
  config.StreamingAssetsPath = app + "/StreamingAssets";
  config.DataPath = app + "/Data";
  config.ResourcesPath = app + "/Resources";
  Engine engine(config);
  engine.WebRequests().SetDefaultTimeouts({10, 10});  // a loaded machine is no hung server
  engine.GetScene().Load("Scenes/Launch");
  for (int frame = 0; frame < 3000; ++frame) {
    if (App::Hotfix().ModuleStarted()) break;
    if (BoxShown()) return 1;
    engine.Tick(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!App::Hotfix().ModuleStarted()) return 1;
  engine.Tick(0.1);  // the commit follows the start within the loading task
  return 0;
}
