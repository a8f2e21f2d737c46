#pragma once
// UpdateDllManager: the start-up version check and module download.
//
//   UpdateDllManager::Instance().Start([] { /* the module may be loaded now */ });
//
// A check asks the channel's server for "<ResServerUrl>/Android/version.txt",
// compares it with the module folder's "version.txt" (created with the
// shell's own version when absent) and with the shell's own version, then:
//   - server Major.Minor newer than the device: message box "manual update", stop;
//   - same Major.Minor, newer Revision: download "/Hotfix.dll" and
//     "/Hotfix.pdb" into PathHelper::AppHotfixResPath(), rewrite
//     "version.txt" with the new Revision, then call the Start callback;
//   - otherwise: call the Start callback (IsNeedDllUpdate decides, so a
//     download that failed earlier in the run is tried again).
// An unreachable or updating server, a version text that does not parse, a
// file that cannot be written, a module entry the server does not answer
// with 200, or a module whose signature does not verify shows the message
// box "App/Canvas/Root_0/UILaunch/UICommon_MessageBox" with a retry button
// that runs Start again (keeping the stored callback).
//
// Downloads land in a temporary file in the module folder and are renamed
// over the old file, so a crash or a full disk never leaves a truncated
// module in place. When the channel record has a "ModulePublicKey", the
// download also fetches "/Hotfix.dll.sig" and writes the module only when the
// Ed25519 signature verifies; the signature is kept as "Hotfix.dll.sig" for
// the loader to check again.
//
// Requests carry the header "referer" (NetWorkConfig::Referer()) and the
// web request system's connect timeout and 30 s stall timeout, so a hung
// server ends as a connection error with the message box.
//
// Both tasks run on App::Instance() (a component of the first scene); Start
// throws std::logic_error when no App has started.
//
// Threads: main thread only. The instance lives for the whole run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_task.h"
#include "launcher/version.h"

class UpdateDllManager {
 public:
  [[nodiscard]] static UpdateDllManager& Instance();

  // Begins a check. A given callback replaces the stored one; an empty one
  // keeps it (the retry button passes none).
  void Start(std::function<void()> onComplate = {});
  // Starts the check task; `onComplate` receives IsNeedDllUpdate when the
  // module may be loaded and is not called when the check stops at the box.
  void CheckVersion(std::function<void(bool)> onComplate);

  // Set by a check that finds a newer module revision; never set back.
  bool IsNeedDllUpdate = false;

  UpdateDllManager(const UpdateDllManager&) = delete;
  UpdateDllManager& operator=(const UpdateDllManager&) = delete;

 private:
  friend class Hotfix;  // shows the box with its retry when no module could be started

  UpdateDllManager() = default;

  FrameTask progress(std::function<void(bool)> onComplate);
  FrameTask DownloadDll(std::function<void()> onComplete);
  std::string ReadLocalVersion();
  void UpdateLocalDllVersion();
  static void writeFile(const std::string& path, const std::vector<std::uint8_t>& data);
  void ShowWarningUI(const std::string& str);

  // Logs `error` as an error line and shows the box with `text`.
  void Fail(const std::string& error, const std::string& text);

  Version curVersion;
  Version onlineVersion;
  std::function<void()> onActionComplate;
};
