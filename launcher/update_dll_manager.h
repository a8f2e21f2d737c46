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
// An unreachable or updating server, a server version text that does not
// parse, a file that cannot be written, a module entry the server does not
// answer with 200, a body that is not a loadable module, or a module whose
// signature does not verify shows the message box
// "App/Canvas/Root_0/UILaunch/UICommon_MessageBox" with a retry button that
// runs Start again (keeping the stored callback). A local "version.txt" that
// does not parse is logged and taken as "no downloaded module": the device
// runs the packaged module and the check downloads the server's revision.
//
// The module download (see module_install.h for the files):
//   - goes to "Hotfix.dll.part" as it arrives; a kill or a broken connection
//     keeps it, and the next attempt asks only for the rest (a range request
//     validated by the first response's ETag or Last-Modified; a changed
//     file is fetched whole again);
//   - is checked as a module image (HotUpdateRuntime::CheckModuleImage) and,
//     when the channel record has a "ModulePublicKey", against the Ed25519
//     signature "/Hotfix.dll.sig", before it replaces anything;
//   - replaces the installed module by a rename; the old module and version
//     stay beside it until the loader reports that Launch.Start returned
//     (Hotfix), which rolls back to them when the new one fails;
//   - is skipped for a revision whose module failed to start on this device,
//     until the server offers another revision;
//   - reports progress (Progress(), and a log line at most twice a second).
// "Hotfix.pdb" is optional: failing to fetch or write it is a warning only.
//
// A server published with shell-publish also holds a release manifest
// (release_manifest.h) at "releases/<revision>/manifest.json", read once the
// check has found a newer revision; absent or broken (one warning) the check
// goes on exactly as with the three files alone. With it:
//   - a patch whose base is the installed module (by SHA-256), or else the
//     compressed copy, is fetched into "Hotfix.dll.delta.part" (resumed and
//     reported like the module) and decoded in a stream into
//     "Hotfix.dll.part"; the result must have the manifest's size and
//     SHA-256, be a module image and match its signature before it is
//     installed, as a whole download must. Any failure (a damaged or foreign
//     patch, a hash or signature mismatch, a 404) is logged once and the
//     whole module is fetched instead; a broken connection keeps the part
//     for the retry, as for the module;
//   - the whole module is fetched from the release's own folder and checked
//     against the manifest's hash too;
//   - a staged rollout ("rollout") takes only the devices whose place
//     (device_rollout.h) is below its fraction; the others take the release
//     it holds them on when that is newer than theirs, else stay.
// Resources the manifest lists are fetched once the module has started
// (resource_update.h).
//
// Requests carry the header "referer" (NetWorkConfig::Referer()), the web
// request system's connect timeout and 30 s stall timeout, and for the
// downloads the channel's low-speed limit (ChannlData, default 1024 bytes/s
// over 30 s), so a hung or crawling server ends as a connection error with
// the message box.
//
// Texts from outside (server bodies, headers, local files) reach the log
// only escaped and cut to a bounded length (outside_text.h).
//
// Both tasks run on App::Instance() (a component of the first scene); Start
// throws std::logic_error when no App has started.
//
// Threads: main thread only. The instance lives for the whole run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_task.h"
#include "launcher/release_manifest.h"
#include "launcher/version.h"

class WebRequest;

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

  // The module download as it goes, for a loading bar or the message box.
  struct DownloadProgress {
    bool Active = false;              // a module download is in flight
    std::uint64_t ReceivedBytes = 0;  // resumed bytes included
    std::int64_t TotalBytes = -1;     // -1 until the server states the size
    // ReceivedBytes / TotalBytes in 0..1, or -1 while the size is unknown.
    [[nodiscard]] double Fraction() const noexcept {
      return TotalBytes > 0 ? static_cast<double>(ReceivedBytes) / static_cast<double>(TotalBytes) : -1;
    }
  };
  [[nodiscard]] const DownloadProgress& Progress() const noexcept { return m_Progress; }
  // The revision the server's version.txt named at the last check that read
  // one ("1.3.0.5"), empty before; resource checks start from it.
  [[nodiscard]] const std::string& ServerRevision() const noexcept { return m_ServerRevision; }

  UpdateDllManager(const UpdateDllManager&) = delete;
  UpdateDllManager& operator=(const UpdateDllManager&) = delete;

 private:
  friend class Hotfix;  // shows the box with its retry when no module could be started
  friend void ResetLauncherForTests();

  UpdateDllManager() = default;

  FrameTask progress(std::function<void(bool)> onComplate);
  FrameTask DownloadDll(std::function<void()> onComplete);
  std::string ReadLocalVersion();
  void UpdateLocalDllVersion();
  static void writeFile(const std::string& path, const std::vector<std::uint8_t>& data);
  void ShowWarningUI(const std::string& str);

  // Logs `error` as an error line and shows the box with `text`.
  void Fail(const std::string& error, const std::string& text);
  // Logs the download's progress, at most twice a second unless `last`.
  void ReportProgress(const WebRequest& request, bool last);

  Version curVersion;
  Version onlineVersion;
  // The server's release manifest, when it has a sound one for onlineVersion,
  // and the module and signature to fetch (its own, or under a staged
  // rollout the release held for the other devices).
  std::optional<ReleaseManifest> m_Manifest;
  ReleaseManifest::File m_TargetModule;
  ReleaseManifest::File m_TargetSignature;
  bool m_TargetIsPrevious = false;
  std::string m_ServerRevision;
  std::function<void()> onActionComplate;
  using Clock = std::chrono::steady_clock;
  DownloadProgress m_Progress;
  Clock::time_point m_DownloadBegan{};
  double m_LastProgressLog = -1;  // seconds since the download began
};
