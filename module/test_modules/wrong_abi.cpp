// A module built against a future SDK: the host must refuse its table.

#include "engine/module_sdk.h"

namespace {

const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION + 98, "WrongAbi", nullptr, 0};

}  // namespace

SHELL_MODULE_ENTRY(kTable)
