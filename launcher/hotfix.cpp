#include "launcher/hotfix.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/file_read_request.h"
#include "engine/hot_update_runtime.h"
#include "engine/resources.h"
#include "launcher/launch_messages.h"
#include "launcher/local_file.h"
#include "launcher/module_install.h"
#include "launcher/module_signature.h"
#include "launcher/net_work_config.h"
#include "launcher/outside_text.h"
#include "launcher/path_helper.h"
#include "launcher/resource_update.h"
#include "launcher/update_dll_manager.h"

namespace {

constexpr const char* kLoadFailedText = LaunchMessages::kLoadFailedText;

// Whether the module folder's copy may run: on a signed channel only a copy
// that matches the signature its download stored beside it; on a channel
// without a key only where the record allows unsigned modules (or where the
// copy is the installed app's own, off the phone). False: the packaged copy
// runs instead; throws when a signed copy does not verify.
bool ModuleFolderCopyRuns(const std::string& modulePath, const std::vector<std::uint8_t>& bytes) {
  const ChannlData& channl = NetWorkConfig::ChannlSetting();
  const bool packagedFolder = PathHelper::AppHotfixResPath() == PathHelper::AppResPath();
  if (channl.ModulePublicKey.empty()) {
    if (channl.AllowUnsignedModules) {
      Log::Warning(modulePath + " is not verified: the channel has no ModulePublicKey and allows unsigned modules");
      return true;
    }
    if (packagedFolder) return true;
    Log::Error(modulePath + " is not loaded: the channel has no ModulePublicKey to verify a downloaded module with (set "
               "one, or \"AllowUnsignedModules\": true for a development channel); the packaged module runs");
    return false;
  }
  const std::string sigPath = modulePath + ".sig";
  std::error_code ec;
  if (!std::filesystem::exists(sigPath, ec)) {
    // Off the phone the module folder is the packaged-assets folder: a module
    // there without a signature is the installed app's own copy (a signed
    // download always writes its signature first).
    if (packagedFolder) return true;
    throw std::runtime_error(modulePath + " is not loaded: its signature " + sigPath + " is missing");
  }
  if (!ModuleSignature::Verify(bytes, ReadLocalFile(sigPath), channl.ModulePublicKey))
    throw std::runtime_error(modulePath + " is not loaded: it does not match its signature " + sigPath);
  return true;
}

void InvokeLaunch(const LoadedModule& module, std::string_view method) {
  auto launch = module.FindType("Launch");
  if (!launch) throw std::runtime_error("module " + module.Name() + " has no class \"Launch\"");
  auto entry = module.FindMethod(*launch, method);
  if (!entry) throw std::runtime_error("class \"Launch\" of module " + module.Name() + " has no method \"" + std::string(method) + "\"");
  module.Invoke(*entry);
}

}  // namespace

FrameTask Hotfix::LoadRelode() {
  const auto began = std::chrono::steady_clock::now();
  std::string failure;
  bool supplemented = false;
  // A second attempt runs only after a rollback or after a damaged download
  // was discarded, so a module that keeps failing cannot loop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    failure.clear();
    bool fromFolder = false;
    bool damaged = false;
    try {
      std::vector<std::uint8_t> pdbBytes;  // the runtime is never given debug symbols
      std::vector<std::uint8_t> dllBytes;
      const std::string modulePath = PathHelper::AppHotfixResPath() + "Hotfix.dll";
      std::error_code ec;
      if (std::filesystem::exists(modulePath, ec)) {
        fromFolder = true;  // a copy that fails its check is the folder's, to roll back
        dllBytes = ReadLocalFile(modulePath);
        fromFolder = ModuleFolderCopyRuns(modulePath, dllBytes);
      }
      if (fromFolder) {
        Log::Info("editor");
      } else {
        auto read = FileReadRequest::Read(Application::StreamingAssetsPath() + "/Hotfix.dll");
        while (!read->IsDone()) co_await NextFrame{};
        if (!read->Error().empty()) Log::Error(read->Error());
        dllBytes = read->Bytes();
        read->Dispose();
        Log::Error(PathHelper::AppHotfixResPath() + " not exist Hotfix.dll");
      }
      if (!supplemented) {
        LoadMetadataForAOTAssembly();
        supplemented = true;
      }
      Log::Info("当前使用的是 Hotvane");
      try {
        HotUpdateRuntime::CheckModuleImage(dllBytes);
      } catch (const std::exception&) {
        damaged = true;
      }
      assembly = HotUpdateRuntime::LoadModule(dllBytes, pdbBytes);
      InvokeLaunch(*assembly, "Start");
      m_Started = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure.empty()) break;
    Log::Error(OutsideText(failure, 2000));
    if (attempt > 0 || !supplemented || !fromFolder) break;
    try {
      if (ModuleInstall::Pending()) {
        const std::string kept = ModuleInstall::RollBack();
        Log::Warning("the new module failed to load or start; rolled back to the module kept from before (version " +
                     OutsideText(kept) + "); its revision is not installed again until the server offers another");
        continue;
      }
      if (damaged && PathHelper::AppHotfixResPath() != PathHelper::AppResPath()) {
        ModuleInstall::ForgetDownloaded(Application::Version());
        Log::Warning(PathHelper::AppHotfixResPath() + "Hotfix.dll" + " is damaged and was removed; the packaged module is used, and the next check downloads the server's revision");
        continue;
      }
    } catch (const std::exception& e) {
      Log::Error(OutsideText(e.what(), 1000));
    }
    break;
  }
  if (!failure.empty()) {
    UpdateDllManager::Instance().ShowWarningUI(kLoadFailedText);
    co_return;
  }
  if (ModuleInstall::Pending()) {
    try {
      ModuleInstall::Commit();
    } catch (const std::exception& e) {
      Log::Warning(e.what());
    }
  }
  ResourceUpdate::Instance().Begin();
  Log::Info(fmt::format("module loaded: {} started in {:.2f} s", assembly->Name(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()));
}

void Hotfix::LoadMetadataForAOTAssembly() {
  Resources& resources = Engine::Current().Res();
  for (std::string_view file : kAotMetaAssemblyFiles) {
    const std::string name = "Android/" + std::string(file);
    auto bytes = resources.LoadBytes(name);
    if (!bytes) throw std::runtime_error("metadata image \"" + name + "\" is not among the packaged resources (" + resources.PathOf(name) + ")");
    int ret = HotUpdateRuntime::SupplementMetadata(*bytes, MetadataMode::SuperSet);
    Log::InfoFormat("LoadMetadataForAOTAssembly:{0}. ret:{1}", file, ret);
  }
}

void Hotfix::OnApplicationQuit() {
  if (assembly) InvokeLaunch(*assembly, "OnApplicationQuit");
}

void Hotfix::OnDestroy() {
  if (dll) dll->close();
  if (pdb) pdb->close();
  dll.reset();
  pdb.reset();
}

FrameTask Hotfix::LoadLocalRuntime() { co_await NextFrame{}; }
