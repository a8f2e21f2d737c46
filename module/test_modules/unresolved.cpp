// A module that needs a function no loaded library provides; the loader
// refuses it when binding every symbol at load time.

#include "engine/module_sdk.h"

extern "C" void shell_function_nobody_defines();

namespace {

void Start() { shell_function_nobody_defines(); }

const ShellModuleMethod kLaunchMethods[] = {{"Start", &ShellModuleThunk<&Start>}};
const ShellModuleType kTypes[] = {{"Launch", kLaunchMethods, 1}};
const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION, "Unresolved", kTypes, 1};

}  // namespace

SHELL_MODULE_ENTRY(kTable)
