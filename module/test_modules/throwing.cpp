// A module whose methods fail: Start raises a standard exception, OnApplicationQuit
// something that is not one, and "Twice" names two methods.

#include <stdexcept>

#include "engine/module_sdk.h"

namespace {

void Start() { throw std::runtime_error("Start failed on purpose"); }
void OnApplicationQuit() { throw 42; }
void Once() { ShellModuleLogInfo("Throwing.Twice"); }

const ShellModuleMethod kLaunchMethods[] = {
    {"Start", &ShellModuleThunk<&Start>},
    {"OnApplicationQuit", &ShellModuleThunk<&OnApplicationQuit>},
    {"Twice", &ShellModuleThunk<&Once>},
    {"Twice", &ShellModuleThunk<&Once>},
};
const ShellModuleType kTypes[] = {{"Launch", kLaunchMethods, 4}};
const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION, "Throwing", kTypes, 1};

}  // namespace

SHELL_MODULE_ENTRY(kTable)
