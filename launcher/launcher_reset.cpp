#include "launcher/launcher_reset.h"

#include <memory>
#include <new>  // Required for: placement new, rebuilding each singleton where it lives
#include <vector>

#include "launcher/app.h"
#include "launcher/hotfix.h"
#include "launcher/net_work_config.h"
#include "launcher/resource_update.h"
#include "launcher/update_dll_manager.h"

void ResetLauncherForTests() {
  NetWorkConfig::Forget();

  // Rebuilt in place: Instance() hands out a reference that callers may keep.
  UpdateDllManager& manager = UpdateDllManager::Instance();
  manager.~UpdateDllManager();
  new (&manager) UpdateDllManager();

  ResourceUpdate& resources = ResourceUpdate::Instance();
  resources.~ResourceUpdate();
  new (&resources) ResourceUpdate();

  static std::vector<std::shared_ptr<LoadedModule>> retired;  // never unloaded: see the header
  Hotfix& loader = App::Hotfix();
  if (loader.assembly) retired.push_back(loader.assembly);
  loader.~Hotfix();
  new (&loader) Hotfix();

  App::__instance.reset();
}
