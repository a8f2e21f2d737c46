// The sample hot-update module "Hotfix.dll": the entry class the launcher
// calls. Launch.Start builds the chat screen (chat_screen.h) through the
// shell's library, which the module links: loaded into the shell, it binds
// to the libshell the shell has already loaded, so both share one engine.

#include <string>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/resources.h"
#include "module/chat_screen.h"
#include "engine/module_sdk.h"

namespace {

void Start() {
  ShellModuleLogInfo("Launch.Start");
  Engine* engine = Engine::TryCurrent();
  // A host that loads modules without running an engine has no screen to show.
  if (engine == nullptr) return;
  Resources& res = engine->Res();
  const std::string messages = std::string(ChatScreen::kMessagesResource) + ".json";
  if (!res.LoadBytes(messages)) {
    // An app folder packaged without the chat screen's files: the module runs, screenless.
    Log::Warning("chat screen: " + res.PathOf(messages) + " is not packaged; the module runs without its screen");
    return;
  }
  auto screen = ChatScreen::Build(res);
  Log::Info("chat screen: " + std::to_string(screen->MessageCount()) + " messages, " + std::to_string(screen->MaskedMessageCount()) +
            " with masked words, on the canvas \"" + ChatScreen::kRootName + "\"");
}

void OnApplicationQuit() {
  ShellModuleLogInfo("Launch.OnApplicationQuit");
  auto screen = Engine::TryCurrent() ? ChatScreen::Current() : nullptr;
  const auto n = screen ? screen->LinkClicks() : 0;
  const std::string clicks = screen ? ", " + std::to_string(n) + (n == 1 ? " link clicked" : " links clicked") : "";
#ifdef SHELL_SAMPLE_NEXT_REVISION
  ShellModuleLogInfo("goodbye from the next revision of the sample module" + clicks);
#else
  ShellModuleLogInfo("goodbye from the sample module" + clicks);
#endif
}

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
