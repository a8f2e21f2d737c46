// A sound module that the build compiles for the other processor (aarch64 in
// an x86-64 build and the reverse): the host must refuse it for that reason
// alone, naming both processors, and never hand it to the dynamic loader.

#include "engine/module_sdk.h"

namespace {

void Start() { ShellModuleLogInfo("OtherProcessor.Start"); }
void OnApplicationQuit() { ShellModuleLogInfo("OtherProcessor.OnApplicationQuit"); }

const ShellModuleMethod kLaunchMethods[] = {
    {"Start", &ShellModuleThunk<&Start>},
    {"OnApplicationQuit", &ShellModuleThunk<&OnApplicationQuit>},
};
const ShellModuleType kTypes[] = {{"Launch", kLaunchMethods, 2}};
const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION, "OtherProcessor", kTypes, 1};

}  // namespace

SHELL_MODULE_ENTRY(kTable)
