#pragma once
// Hotfix: loads the hot-update module "Hotfix.dll" and hands control to it.
//
//   App::Instance()->StartTask(App::Hotfix().LoadRelode());
//
// The loading task takes the module from the module folder
// (PathHelper::AppHotfixResPath() + "Hotfix.dll") when it is there, and
// otherwise reads the copy packaged with the app (<StreamingAssets>/Hotfix.dll)
// through the engine's packaged-file reader. It then supplements the metadata
// of the ten ahead-of-time assemblies (packaged resources "Android/<name>"),
// loads the module and calls its "Launch.Start". At quit, OnApplicationQuit
// calls "Launch.OnApplicationQuit" when a module is loaded.
//
// When the channel record has a "ModulePublicKey", the module-folder copy is
// loaded only when it verifies against "Hotfix.dll.sig" beside it; without a
// key one warning line says that it is not verified. The packaged copy is
// part of the installed app and is not checked (off the phone, where the
// module folder is the packaged-assets folder, that is a module there
// without a signature file).
//
// A task that cannot obtain, load or start the module logs the error and
// shows the launcher's message box; its retry runs the check again, which
// leads to a new loading task.
//
// Threads: main thread only. One instance per run (App::Hotfix()).

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "core/frame_task.h"

class LoadedModule;

class Hotfix {
 public:
  // The ten metadata images, in the order they are supplemented.
  static constexpr std::array<std::string_view, 10> kAotMetaAssemblyFiles{
      "mscorlib.dll",
      "System.dll",
      "System.Core.dll",
      "Assembly-Vellum.dll",
      "Base.dll",
      "ThirdParty.dll",
      "Glisser.dll",
      "QuarnEngine.AndroidJNIModule.dll",
      "QuarnEngine.AssetBundleModule.dll",
      "QuarnEngine.CoreModule.dll",
  };

  Hotfix() = default;
  Hotfix(const Hotfix&) = delete;
  Hotfix& operator=(const Hotfix&) = delete;

  // The loading task; the caller starts it (App starts it on itself).
  [[nodiscard]] FrameTask LoadRelode();
  // Supplements the ten images in order, one log line each. Throws naming the
  // resource when one is missing; later images are then not supplemented.
  static void LoadMetadataForAOTAssembly();
  // Calls Launch.OnApplicationQuit when a module is loaded.
  void OnApplicationQuit();
  // Closes the held streams; the module is not told.
  void OnDestroy();
  // Waits one frame and ends; nothing in the shell starts it.
  [[nodiscard]] FrameTask LoadLocalRuntime();

  // True once Launch.Start has returned (the host's view of a started run).
  [[nodiscard]] bool ModuleStarted() const noexcept { return m_Started; }

 private:
  friend void ResetLauncherForTests();

  std::shared_ptr<LoadedModule> assembly;
  // This shell never opens these; they are closed on destroy if someone did.
  std::unique_ptr<std::ifstream> dll;
  std::unique_ptr<std::ifstream> pdb;
  bool m_Started = false;
};
