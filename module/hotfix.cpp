// The sample hot-update module "Hotfix.dll": the entry class the launcher
// calls, and nothing of a game yet.

#include "module/module_sdk.h"

namespace {

void Start() { ShellModuleLogInfo("Launch.Start"); }

void OnApplicationQuit() { ShellModuleLogInfo("Launch.OnApplicationQuit"); }

const ShellModuleMethod kLaunchMethods[] = {
    {"Start", &ShellModuleThunk<&Start>},
    {"OnApplicationQuit", &ShellModuleThunk<&OnApplicationQuit>},
};

const ShellModuleType kTypes[] = {
    {"Launch", kLaunchMethods, sizeof kLaunchMethods / sizeof kLaunchMethods[0]},
};

const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION, "Hotfix", kTypes, sizeof kTypes / sizeof kTypes[0]};

}  // namespace

SHELL_MODULE_ENTRY(kTable)
