/*
 * Brings the device's hot-update module to the revision the server offers before the start goes
 * on. Start prepares the folders and runs CheckVersion, whose task compares shell, local and
 * server versions and picks the module and signature to fetch; DownloadDll fetches, checks and
 * installs them, and UpdateLocalDllVersion then records the revision. The record comes last, so a
 * run that stops earlier is offered the download again. A failure that stops the update shows the
 * message box and ends without the completion callback; the box's retry button calls Start again.
 */
#include "launcher/update_dll_manager.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/application.h"
#include "engine/hot_update_runtime.h"
#include "engine/ui/button.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"
#include "engine/web_request.h"
#include "launcher/app.h"
#include "launcher/base_define.h"
#include "launcher/launch_messages.h"
#include "launcher/local_file.h"
#include "launcher/device_rollout.h"
#include "launcher/module_install.h"
#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "launcher/net_work_config.h"
#include "launcher/outside_text.h"
#include "launcher/path_helper.h"
#include "launcher/reference_collector.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMessageBoxPath = LaunchMessages::kMessageBoxPath;
constexpr const char* kVersionFailedText = LaunchMessages::kVersionFailedText;
constexpr const char* kUpdatingText = LaunchMessages::kUpdatingText;
constexpr const char* kManualUpdateText = LaunchMessages::kManualUpdateText;
constexpr const char* kDownloadFailedText = LaunchMessages::kDownloadFailedText;
constexpr const char* kBadVersionText = LaunchMessages::kBadVersionText;
constexpr const char* kWriteFailedText = LaunchMessages::kWriteFailedText;
constexpr const char* kSignatureFailedText = LaunchMessages::kSignatureFailedText;

// Starts with a slash because it is appended directly to the server's platform folder address.
constexpr const char* kModuleEntry = "/Hotfix.dll";

App& HostApp() {
  auto app = App::Instance();
  if (!app || !app->IsAlive())
    throw std::logic_error("UpdateDllManager: no live App has started; its tasks run on App::Instance()");
  return *app;
}

// A GET for `url` with the "referer" header every launcher request carries.
std::shared_ptr<WebRequest> RefererGet(const std::string& url) {
  auto req = WebRequest::Get(url);
  req->SetRequestHeader("referer", NetWorkConfig::Referer());
  return req;
}

// The module folder's record of the device's module version.
std::string LocalVersionFile() { return PathHelper::AppHotfixResPath() + "version.txt"; }

// "812 B", "40.1 KB", "12.3 MB": sizes for a reader of the log.
std::string Size(double bytes) {
  // Units are decimal: 999 bytes print as "999 B" and 1000 as "1.0 KB".
  if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1e6) return fmt::format("{:.1f} KB", bytes / 1e3);
  return fmt::format("{:.1f} MB", bytes / 1e6);
}

// Whether the module of `offered` was installed and failed to start here;
// the record holds the version text as version.txt had it (the device's Build).
bool FailedBefore(const Version& offered) {
  auto failed = ModuleInstall::FailedRevision();
  if (!failed) return false;
  try {
    const Version v = Version::Parse(*failed);
    return v.Major() == offered.Major() && v.Minor() == offered.Minor() && v.Revision() == offered.Revision();
  } catch (const std::exception&) {
    // An unreadable record counts as no failure, so the offered module can still be installed.
    return false;
  }
}

// Missing parent folders are created too. A failure becomes an exception that names the path,
// which Start turns into the write-failure message.
void CreateFolder(const std::string& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("cannot create folder " + path + ": " + ec.message());
}

}  // namespace

UpdateDllManager& UpdateDllManager::Instance() {
  static UpdateDllManager* instance = new UpdateDllManager();  // lives for the whole run
  return *instance;
}

void UpdateDllManager::Start(std::function<void()> onComplate) {
  // An empty argument keeps the callback of the earlier call. The retry button depends on this: it
  // calls Start() with none.
  if (onComplate) onActionComplate = std::move(onComplate);
  try {
    // Has to come before the check: on a first run ReadLocalVersion writes version.txt into this
    // folder.
    CreateFolder(PathHelper::AppHotfixResPath());
    CreateFolder(PathHelper::LocalFilePath());
    ModuleInstall::RemoveLeftovers();
  } catch (const std::exception& e) {
    Fail(e.what(), kWriteFailedText);
    return;
  }
  CheckVersion([this](bool needUpdate) {
    // A need carried over from earlier in the run does not bring back a
    // revision that has since failed to start here.
    if (needUpdate && FailedBefore(onlineVersion)) needUpdate = false;
    const ChannlData& channl = NetWorkConfig::ChannlSetting();
    if (needUpdate && channl.ModulePublicKey.empty() && !channl.AllowUnsignedModules) {
      Log::Error("the module of revision " + onlineVersion.ToString() +
                 " is not downloaded: the channel has no ModulePublicKey to verify it with (set one, or "
                 "\"AllowUnsignedModules\": true for a development channel); the device's module runs");
      needUpdate = false;
    }
    if (needUpdate) {
      // The lambda runs only after DownloadDll has installed a module. Recording the revision any
      // earlier would make a failed download look up to date at the next check.
      HostApp().StartTask(DownloadDll([this] {
        try {
          UpdateLocalDllVersion();
          ModuleInstall::Reached("version");
        } catch (const std::invalid_argument& e) {
          // The server line has no Revision to record (e.g. "1.3.0").
          Fail(std::string("the downloaded module's version cannot be recorded: ") + e.what(), kBadVersionText);
          return;
        } catch (const std::exception& e) {
          Fail(e.what(), kWriteFailedText);
          return;
        }
        if (onActionComplate) onActionComplate();
      }));
    } else if (onActionComplate) {
      onActionComplate();
    }
  });
}

// Returns before the answer is known, since the check runs as a task. The callback gets its result
// from the end of that task; the paths that show the message box return without calling it.
void UpdateDllManager::CheckVersion(std::function<void(bool)> onComplate) {
  Log::Info("CheckVersion");
  HostApp().StartTask(progress(std::move(onComplate)));
}

// Reads the server's text, the local record and the shell's version, in that order, before
// comparing anything. Besides the callback's result it leaves onlineVersion, curVersion,
// m_Manifest and the m_Target members for DownloadDll and UpdateLocalDllVersion, so a download has
// to follow a check.
FrameTask UpdateDllManager::progress(std::function<void(bool)> onComplate) {
  m_Manifest.reset();  // each check reads the server's anew
  m_TargetIsPrevious = false;
  const std::string& url = NetWorkConfig::ServerVersionUrl();
  Log::Info("CheckVersion ++" + url);
  auto req = RefererGet(url);
  co_await req->Send();
  Log::Info("CheckVersion ++111");
  if (req->Result() == WebRequestResult::ProtocolError || req->Result() == WebRequestResult::ConnectionError) {
    Log::Info("获取服务器版本失败：" + url + "+++errorcode_" + OutsideText(req->Error(), 400));
    req->Dispose();
    ShowWarningUI(kVersionFailedText);
    co_return;
  }
  Log::Info("CheckVersion ++222");
  // Copied out so that the request can be disposed of before the local files are read.
  const std::string serverText = req->Text();
  req->Dispose();

  std::string localText;
  try {
    localText = ReadLocalVersion();
  } catch (const std::exception& e) {
    Fail(e.what(), kWriteFailedText);
    co_return;
  }
  std::optional<Version> shell;
  try {
    shell = Version::Parse(Application::Version());
  } catch (const std::exception& e) {
    Fail(std::string("the shell's own version: ") + e.what(), kBadVersionText);
    co_return;
  }
  try {
    curVersion = Version::Parse(localText);
  } catch (const std::exception& e) {
    // A damaged record must not stop every start until someone edits it: the
    // device is taken to hold only the packaged module, which the server's
    // revision then replaces.
    Log::Error("local version file " + LocalVersionFile() + ": " + e.what() +
               "; it is taken as the shell's own version " + shell->ToString() + " with no downloaded module");
    try {
      ModuleInstall::ForgetDownloaded(Application::Version());
    } catch (const std::exception& write) {
      Fail(write.what(), kWriteFailedText);
      co_return;
    }
    curVersion = *shell;
  }
  if (shell->Major() != curVersion.Major() || shell->Minor() != curVersion.Minor()) {
    Log::Info("壳版本高于缓存版本");
    curVersion = *shell;
  }
  Log::Info("CheckVersion ++333");
  // An empty body is taken as a server in the middle of an update and gets its own message; text
  // that does not parse fails below as a bad version.
  if (serverText.empty()) {
    Log::Info("版本更新中请稍后重试");
    ShowWarningUI(kUpdatingText);
    co_return;
  }
  std::string parseError;
  try {
    onlineVersion = Version::Parse(serverText);
  } catch (const std::exception& e) {
    parseError = "server version " + url + ": " + e.what();
  }
  if (!parseError.empty()) {
    Fail(parseError, kBadVersionText);
    co_return;
  }
  // A line without a fourth part, such as "1.3.0", leaves m_ServerRevision as it was, and
  // ResourceUpdate::Begin does nothing while that is empty. It is set before a staged rollout can
  // lower onlineVersion, so it keeps the revision version.txt names.
  if (onlineVersion.Revision() >= 0) m_ServerRevision = onlineVersion.ToString();
  Log::Info("CheckVersion ++444");
  if (onlineVersion.Major() > curVersion.Major() ||
      (onlineVersion.Major() == curVersion.Major() && onlineVersion.Minor() > curVersion.Minor())) {
    Log::InfoFormat("当前版本不是最新版本({0}),请及时更新到最新版本({1})", curVersion.ToString(), onlineVersion.ToString());
    Log::Info("version check: the server's module line " + onlineVersion.ToString() + " needs a newer shell than " +
              shell->ToString() + "; install the new app");
    ShowWarningUI(kManualUpdateText);
    co_return;
  }
  Log::Info("CheckVersion ++555");
  if (onlineVersion.Major() == curVersion.Major() && onlineVersion.Minor() == curVersion.Minor() &&
      onlineVersion.Revision() > curVersion.Revision()) {
    if (FailedBefore(onlineVersion)) {
      Log::Warning("version check: the module of revision " + onlineVersion.ToString() +
                   " failed to start on this device and was rolled back; it is not installed again until the server offers another revision");
    } else {
      // The release manifest is optional: absent, the three files are all
      // there is; broken, the same with one warning. It is read from the
      // folder of the revision version.txt names, which a publish writes
      // whole before version.txt, so it and every file it lists belong to
      // that revision even while a later publish renames the top-level files.
      m_Manifest.reset();
      m_TargetIsPrevious = false;
      const std::string manifestUrl = NetWorkConfig::OnlineResPath() + "/releases/" + onlineVersion.ToString() + "/manifest.json";
      auto manifestReq = RefererGet(manifestUrl);
      co_await manifestReq->Send();
      if (manifestReq->Result() == WebRequestResult::Success && manifestReq->ResponseCode() == 200) {
        try {
          // Parsed into a local first, and m_Manifest is assigned last. If parsing or the revision
          // check throws, m_Manifest stays empty and DownloadDll falls back to the fixed names at
          // the top of the platform folder.
          ReleaseManifest manifest = ReleaseManifest::Parse(manifestReq->Text());
          const Version listed = Version::Parse(manifest.Revision);
          if (listed.Major() != onlineVersion.Major() || listed.Minor() != onlineVersion.Minor() || listed.Revision() != onlineVersion.Revision())
            throw std::invalid_argument("it is for revision " + manifest.Revision + " while version.txt says " + onlineVersion.ToString());
          // The published release is the default target. The rollout step below may replace both
          // members with the previous release's files.
          m_TargetModule = manifest.Module;
          m_TargetSignature = manifest.Signature;
          m_Manifest = std::move(manifest);
        } catch (const std::exception& e) {
          Log::Warning("the release manifest " + manifestUrl + " is not used: " + OutsideText(e.what(), 400) +
                       "; the module is fetched as from a server without one");
        }
      }
      manifestReq->Dispose();
      bool takes = true;
      if (m_Manifest && m_Manifest->Rollout) {
        std::string deviceId;
        try {
          deviceId = DeviceRollout::DeviceId();
        } catch (const std::exception& e) {
          Log::Warning(std::string(e.what()) + "; without a device id this device takes the staged release");
        }
        takes = deviceId.empty() || DeviceRollout::Takes(deviceId, m_Manifest->Rollout->Fraction);
        if (!takes) {
          const auto& previous = m_Manifest->Rollout->Previous;
          // Without a previous release this is a default Version that is not used, as heldIsNewer
          // tests previous first.
          const Version held = previous ? Version::Parse(previous->Revision) : Version();
          const bool heldIsNewer = previous && held.Major() == curVersion.Major() && held.Minor() == curVersion.Minor() &&
                                   held.Revision() > curVersion.Revision();
          Log::Info(fmt::format("staged rollout: revision {} goes to {:g} of the devices, not yet to this one{}", m_Manifest->Revision,
                                m_Manifest->Rollout->Fraction,
                                heldIsNewer ? "; it takes the revision held for the others, " + previous->Revision : ""));
          if (heldIsNewer) {
            // From here on onlineVersion means the held revision. The resume lookup, the local
            // record and the FailedBefore test in Start's callback read it, so they all deal with
            // the module that is really fetched. The max keeps a missing Build from being passed
            // on as a negative number.
            onlineVersion = Version(onlineVersion.Major(), onlineVersion.Minor(), std::max(onlineVersion.Build(), 0), held.Revision());
            m_TargetModule = previous->Module;
            m_TargetSignature = previous->Signature;
            // The manifest's patches and compressed copy produce the new release's module, not the
            // held one, so DownloadDll has to leave them out.
            m_TargetIsPrevious = true;
            takes = true;
          }
        }
      }
      if (takes) {
        Log::Info("Dll需要更新");
        IsNeedDllUpdate = true;
      }
    }
  }
  Log::Info("Dll版本检测完成!");
  Log::Info("version check: server " + onlineVersion.ToString() + ", device " + curVersion.ToString() + ": " +
            (IsNeedDllUpdate ? "the module will be downloaded" : "the device's module is used"));
  // Called from inside this task, so Start's callback can start the download while the versions
  // and targets chosen above still stand.
  if (onComplate) onComplate(IsNeedDllUpdate);
  co_await NextFrame{};
}

// Refreshes m_Progress at every call but logs at most about twice a second. Nothing is logged
// before the first byte arrives; `last` overrides both limits so that the final state gets its
// line.
void UpdateDllManager::ReportProgress(const WebRequest& request, bool last) {
  m_Progress.ReceivedBytes = request.ReceivedBytes();
  m_Progress.TotalBytes = request.TotalBytes();
  const double elapsed = std::chrono::duration<double>(Clock::now() - m_DownloadBegan).count();
  if (!last && m_LastProgressLog >= 0 && elapsed - m_LastProgressLog < 0.5) return;
  if (!last && m_Progress.ReceivedBytes == 0) return;
  m_LastProgressLog = elapsed;
  // Bytes kept from an earlier run do not count towards the speed: 8 MB received, resumed at 6 MB,
  // after 4 seconds gives "500.0 KB/s".
  const double fresh = static_cast<double>(m_Progress.ReceivedBytes - request.ResumedFrom());
  std::string line = "downloading " + request.Url() + ": " + Size(static_cast<double>(m_Progress.ReceivedBytes));
  // The total is zero or negative when the size is not known; the line then has no percentage.
  if (m_Progress.TotalBytes > 0)
    line += fmt::format(" of {} ({:.0f}%)", Size(static_cast<double>(m_Progress.TotalBytes)), 100 * m_Progress.Fraction());
  if (elapsed > 0) line += ", " + Size(fresh / elapsed) + "/s";
  if (request.ResumedFrom() > 0) line += ", resumed at " + Size(static_cast<double>(request.ResumedFrom()));
  Log::Info(line);
}

// Works through a plan of fetches. The first module that passes its checks is installed and the
// other module entries are skipped. A failed patch or compressed copy moves on to the whole
// module, a failed whole module ends the task without onComplete, and the debug symbols at the end
// may fail without stopping the update.
FrameTask UpdateDllManager::DownloadDll(std::function<void()> onComplete) {
  const auto began = Clock::now();
  std::uint64_t moduleBytes = 0;
  const std::string base = NetWorkConfig::ChannlSetting().ResServerUrl + "/" + BaseDefine::PlatformName;
  // What to fetch, in order. With a release manifest a patch for the
  // installed module, or else the compressed copy, goes before the whole
  // module, which is fetched only when neither gave a module that passed
  // every check.
  // Copies, not references into m_Manifest: a later check replaces it.
  struct Fetch {
    // Patch and Compressed arrive in a part file of their own and have to be turned into a module
    // first; Whole already is the module.
    enum Kind { Whole, Patch, Compressed, Symbols } What;
    std::string Url;
    ReleaseManifest::File Delta;  // what a patch or compressed copy must be
    std::string Base;             // the revision a patch starts from
  };
  const bool withManifest = m_Manifest.has_value();
  const ReleaseManifest::File target = m_TargetModule;
  const std::string signaturePath = m_TargetSignature.Path;
  std::vector<Fetch> plan;
  if (m_Manifest) {
    if (!m_TargetIsPrevious) {
      const std::string installed = PathHelper::AppHotfixResPath() + "Hotfix.dll";
      // Patches are matched by the content of the installed file, not by the version record. A
      // missing or unreadable file leaves this empty, which rules out a patch.
      std::string installedHash;
      std::uint64_t installedSize = 0;
      std::error_code ec;
      if (fs::is_regular_file(installed, ec)) {
        try {
          installedSize = fs::file_size(installed);
          installedHash = ModulePatch::Sha256OfFile(installed);
        } catch (const std::exception&) {
        }
      }
      // Points into m_Manifest, which a later check may replace. That holds because it is used
      // before the first co_await and the plan takes copies.
      const ReleaseManifest::Patch* patch = nullptr;
      for (const auto& p : m_Manifest->Patches)
        if (!installedHash.empty() && p.BaseSha256 == installedHash && p.BaseSize == installedSize) patch = &p;
      // At most one of the two is tried. The plan is therefore Patch, Whole, Symbols when a patch
      // fits the installed module, or Compressed, Whole, Symbols when none does and the manifest
      // lists a compressed copy.
      if (patch) plan.push_back({Fetch::Patch, base + "/" + patch->Delta.Path, patch->Delta, patch->Base});
      else if (m_Manifest->Compressed) plan.push_back({Fetch::Compressed, base + "/" + m_Manifest->Compressed->Path, *m_Manifest->Compressed, {}});
    }
    plan.push_back({Fetch::Whole, base + "/" + target.Path, {}, {}});
  } else {
    plan.push_back({Fetch::Whole, base + kModuleEntry, {}, {}});
  }
  plan.push_back({Fetch::Symbols, base + "/Hotfix.pdb", {}, {}});

  bool moduleInstalled = false;
  for (const Fetch& fetch : plan) {
    const bool isModule = fetch.What != Fetch::Symbols;
    const bool isDelta = fetch.What == Fetch::Patch || fetch.What == Fetch::Compressed;
    if (isModule && moduleInstalled) continue;
    const char* entry = isModule ? kModuleEntry : "/Hotfix.pdb";
    const ChannlData& channl = NetWorkConfig::ChannlSetting();
    const std::string& url = fetch.Url;
    const std::string revision = onlineVersion.ToString();
    // A delta's bytes are not a module, so they get their own part file. The module rebuilt from
    // them goes to PartPath, where a whole download would put it.
    const std::string part = isDelta ? ModuleInstall::DeltaPartPath() : ModuleInstall::PartPath();
    const std::string deltaName = fetch.What == Fetch::Patch ? "the patch " + url + " from revision " + fetch.Base
                                                             : "the compressed copy " + url;
    // A patch or compressed copy that cannot be used costs one log line and
    // leaves the whole module to be fetched next.
    auto giveUpDelta = [&](const std::string& why) {
      Log::Warning(deltaName + " is not used (" + OutsideText(why, 400) + "); the module is downloaded whole");
      ModuleInstall::DropPart(part);
      // The rebuild may have left a module at PartPath. It has to go, or the whole download that
      // follows could take it for its own unfinished part.
      ModuleInstall::DropPart(ModuleInstall::PartPath());
    };
    Log::Info("== Test 6. path=" + url);
    auto req = RefererGet(url);
    if (channl.DownloadMinBytesPerSecond > 0) req->SetLowSpeedLimit(channl.DownloadMinBytesPerSecond, channl.DownloadLowSpeedSeconds);
    std::string partError;
    if (isModule) {
      try {
        req->SetBodyFile(part);
        // A part is looked up by URL, revision and path. The validator goes along with the offset
        // because an offset alone cannot tell whether the server still has the same file.
        if (auto resume = ModuleInstall::ResumableFor(url, revision, part)) req->SetResumeFrom(resume->Offset, resume->Validator);
      } catch (const std::exception& e) {
        partError = e.what();
      }
    }
    if (!partError.empty()) {
      Fail(partError, kWriteFailedText);
      co_return;
    }
    // Not awaited here: the module's download is polled once a frame below to report progress,
    // while the symbols are simply awaited.
    req->Send();
    if (isModule) {
      m_Progress = {true, 0, -1};
      m_DownloadBegan = Clock::now();
      m_LastProgressLog = -1;
      bool described = false;
      // The validator goes to disk as soon as the body starts, so a kill at
      // any point leaves a part the next start can continue.
      auto describe = [&] {
        // Waits for a 200 or 206 and a first byte, so that an error answer such as a 404 page is
        // not described as part of a module.
        if (described || (req->ResponseCode() != 200 && req->ResponseCode() != 206) || req->ReceivedBytes() == 0) return;
        described = true;
        const std::string etag = req->ResponseHeader("ETag");
        try {
          ModuleInstall::Describe(url, revision, etag.empty() ? req->ResponseHeader("Last-Modified") : etag, part);
        } catch (const std::exception& e) {
          Log::Warning(std::string(e.what()) + "; a broken download will start over");
        }
      };
      while (!req->IsDone()) {
        describe();
        ReportProgress(*req, false);
        co_await NextFrame{};
      }
      // Catches a body that finished before the loop could see its first byte; `described` makes
      // this a no-op otherwise.
      describe();
      ReportProgress(*req, true);
      m_Progress.Active = false;
    } else {
      co_await req;
    }
    Log::Info("== Test 7. req.result=" + std::string(ToString(req->Result())));
    if (req->Result() == WebRequestResult::ConnectionError) {
      Log::InfoFormat("获取{0}失败：{1}", url, OutsideText(req->Error(), 400));
      req->Dispose();
      if (!isModule) {
        Log::Warning("the debug-symbols file " + url + " is optional; the new module is used without it");
        continue;
      }
      if (std::error_code ec; fs::exists(part, ec))
        Log::Info("the part received so far is kept in " + part + "; the retry continues it");
      ShowWarningUI(kDownloadFailedText);
      co_return;
    }
    // 206 is accepted for modules only, because only their requests may ask for a range.
    const bool granted = req->ResponseCode() == 200 || (isModule && req->ResponseCode() == 206);
    if (isDelta && (!granted || req->Result() == WebRequestResult::DataProcessingError)) {
      const std::string why = granted ? req->Error() : "response code " + std::to_string(req->ResponseCode());
      req->Dispose();
      giveUpDelta(why);
      continue;
    }
    if (isModule && granted && req->Result() == WebRequestResult::DataProcessingError) {
      // The body could not be written (full disk, read-only folder) or the
      // server answered the range request with other bytes.
      const std::string error = req->Error();
      req->Dispose();
      ModuleInstall::DropPart();
      Fail(error, kWriteFailedText);
      co_return;
    }
    // A body the request could not take whole is never written: it would be
    // a truncated file in place of a good one.
    const bool bodyTaken = granted && req->Result() != WebRequestResult::DataProcessingError;
    if (bodyTaken && isModule) {
      std::vector<std::uint8_t> bytes;
      std::string refusal;
      try {
        if (isDelta) {
          // Checked before unpacking, so that ApplyToFile works on exactly the file the manifest
          // lists. The size comes first because it is cheaper than the hash.
          if (fs::file_size(part) != fetch.Delta.Size || ModulePatch::Sha256OfFile(part) != fetch.Delta.Sha256)
            throw std::runtime_error("it is not the file the manifest describes");
          std::vector<std::uint8_t> baseModule;
          // A patch is applied to the installed module. A compressed copy needs no base, and a
          // null pointer is passed for it.
          if (fetch.What == Fetch::Patch) baseModule = ReadLocalFile(PathHelper::AppHotfixResPath() + "Hotfix.dll");
          ModuleInstall::DropPart();  // a whole download's part and its description would no longer match
          ModulePatch::ApplyToFile(part, fetch.What == Fetch::Patch ? &baseModule : nullptr, ModuleInstall::PartPath(), target.Size);
        }
        // For a whole fetch this is the file just downloaded, for a delta the one just rebuilt.
        // From here on both go through the same checks.
        bytes = ReadLocalFile(ModuleInstall::PartPath());
        // A negative total means that no length was stated. Deltas are left out because their
        // total is the size of the patch, not of the module: 250,000 bytes may rebuild 5,000,000.
        if (!isDelta && req->TotalBytes() >= 0 && bytes.size() != static_cast<std::uint64_t>(req->TotalBytes()))
          throw std::runtime_error(fmt::format("the server stated {} bytes, {} arrived", req->TotalBytes(), bytes.size()));
        // Applies to a rebuilt module as well, so a patch that yields other bytes is caught here
        // and the whole module is fetched next.
        if (withManifest && (bytes.size() != target.Size || ModulePatch::Sha256(bytes) != target.Sha256))
          throw std::runtime_error("its SHA-256 is not the one the release manifest states");
        HotUpdateRuntime::CheckModuleImage(bytes);
      } catch (const std::exception& e) {
        refusal = e.what();
      }
      if (!refusal.empty() && isDelta) {
        req->Dispose();
        giveUpDelta(refusal);
        continue;
      }
      if (!refusal.empty()) {
        req->Dispose();
        ModuleInstall::DropPart();
        Log::Error("the module downloaded from " + url + " is refused, the installed module is kept: " + OutsideText(refusal, 400));
        ShowWarningUI(kDownloadFailedText);
        co_return;
      }

      std::vector<std::uint8_t> signature;
      // Start lets a channel without a key get this far only if it allows unsigned modules. The
      // signature then stays empty and is passed to Install like that.
      if (!channl.ModulePublicKey.empty()) {
        // A manifest names the signature's path under the release; without one it lies beside the
        // module as Hotfix.dll.sig.
        const std::string sigUrl = withManifest ? base + "/" + signaturePath : url + ".sig";
        auto sigReq = RefererGet(sigUrl);
        co_await sigReq->Send();
        // Unlike a signature that is refused, a lost connection says nothing about the module, so
        // the part files are not dropped here.
        if (sigReq->Result() == WebRequestResult::ConnectionError) {
          Log::InfoFormat("获取{0}失败：{1}", sigUrl, OutsideText(sigReq->Error(), 400));
          sigReq->Dispose();
          req->Dispose();
          ShowWarningUI(kDownloadFailedText);
          co_return;
        }
        const bool sigTaken = sigReq->ResponseCode() == 200 && sigReq->Result() == WebRequestResult::Success;
        // Copied before Dispose, since both the verification and Install need it afterwards.
        if (sigTaken) signature = sigReq->Bytes();
        const int sigCode = sigReq->ResponseCode();
        sigReq->Dispose();
        if (!sigTaken)
          refusal = "module signature " + sigUrl + " not obtained (response code " + std::to_string(sigCode) + "); " + url +
                    " is not written";
        else if (!ModuleSignature::Verify(bytes, signature, channl.ModulePublicKey))
          refusal = "module " + url + " does not match its signature " + sigUrl + "; it is not written";
        // A rebuilt module that fails here still leaves the whole one to try, which then has to
        // pass the same signature check.
        if (!refusal.empty() && isDelta) {
          req->Dispose();
          giveUpDelta(refusal);
          continue;
        }
        if (!refusal.empty()) {
          req->Dispose();
          ModuleInstall::DropPart();
          Fail(refusal, kSignatureFailedText);
          co_return;
        }
        Log::Info("module verified: " + url + " matches its signature");
      }

      // Used for the log lines only; Install gets the part file and the signature, not this path.
      const std::string localPath = PathHelper::AppHotfixResPath() + entry;
      Log::Info("== Test 9. downloadPath=" + localPath);
      std::string writeError;
      try {
        // Reached only after the size, hash, image and signature checks that apply. The part files
        // and the description are cleared after the install, because until then they are the only
        // copy of the new module.
        ModuleInstall::Install(ModuleInstall::PartPath(), signature);
        ModuleInstall::DropPart(part);
        RemoveLocalFile(PathHelper::AppHotfixResPath() + "Hotfix.dll.part.meta");
      } catch (const std::exception& e) {
        writeError = e.what();
      }
      if (!writeError.empty()) {
        req->Dispose();
        Fail(writeError, kWriteFailedText);
        co_return;
      }
      moduleBytes = bytes.size();
      moduleInstalled = true;
      if (isDelta)
        Log::Info(fmt::format("{} rebuilt the module: {} bytes downloaded for {} ({:.3f} of it)", deltaName, req->ReceivedBytes(),
                              bytes.size(), static_cast<double>(req->ReceivedBytes()) / static_cast<double>(bytes.size())));
      Log::InfoFormat("写入:{0} 成功 -> {1} | len =[{2}]", url, localPath, bytes.size());
    } else if (bodyTaken) {
      const std::vector<std::uint8_t>& bytes = req->Bytes();
      const std::string localPath = PathHelper::AppHotfixResPath() + entry;
      Log::Info("== Test 9. downloadPath=" + localPath);
      try {
        writeFile(localPath, bytes);
        Log::InfoFormat("写入:{0} 成功 -> {1} | len =[{2}]", url, localPath, bytes.size());
      } catch (const std::exception& e) {
        Log::Warning(std::string(e.what()) + "; the debug-symbols file is optional, the new module is used without it");
      }
    }
    Log::Info("== Test 8. req.responseCode=" + std::to_string(req->ResponseCode()));
    // Only a whole module gets here. Deltas without a usable body went on to the next fetch above,
    // and a whole body that could not be taken has already ended the task.
    if (isModule && !bodyTaken) {
      // Without the new module nothing may count as updated: the version file
      // stays, so the next check downloads again.
      Log::InfoFormat("获取{0}失败：{1}", url,
                      "response code " + std::to_string(req->ResponseCode()) +
                          (req->Error().empty() ? std::string() : " " + OutsideText(req->Error(), 400)));
      req->Dispose();
      ShowWarningUI(kDownloadFailedText);
      co_return;
    }
    req->Dispose();
    co_await EndOfFrame{};
  }
  Log::Info("== Test 10.");
  Log::Info("Dll更新完成");
  Log::Info(fmt::format("download: Hotfix.dll of revision {}, {} bytes, in {:.1f} s", onlineVersion.ToString(), moduleBytes,
                        std::chrono::duration<double>(Clock::now() - began).count()));
  // The early exits above skip this, so the caller may rely on the new module being installed. The
  // symbols may still be missing.
  if (onComplete) onComplete();
}

// Returns the record's text unparsed; progress decides what to do with a damaged one. On a first
// run the shell's version is written and returned, which stands for the packaged module. Read and
// write errors go to the caller as exceptions.
std::string UpdateDllManager::ReadLocalVersion() {
  const std::string path = LocalVersionFile();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    const std::vector<std::uint8_t> text = ReadLocalFile(path);
    return std::string(text.begin(), text.end());
  }
  const std::string shell = Application::Version();
  writeFile(path, std::vector<std::uint8_t>(shell.begin(), shell.end()));
  return shell;
}

void UpdateDllManager::UpdateLocalDllVersion() {
  curVersion = Version(curVersion.Major(), curVersion.Minor(), curVersion.Build(), onlineVersion.Revision());
  const std::string text = curVersion.ToString();
  writeFile(LocalVersionFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
  Log::Info("本地版本号重新写人");
}

void UpdateDllManager::writeFile(const std::string& path, const std::vector<std::uint8_t>& data) { WriteLocalFile(path, data); }

// Without the box or its collector in the scene nothing is shown, and no retry is offered. A
// missing label or button skips just that element.
void UpdateDllManager::ShowWarningUI(const std::string& str) {
  auto box = SceneObject::Find(kMessageBoxPath);
  if (!box) return;
  auto collector = box->GetComponent<ReferenceCollector>();
  if (!collector) return;
  box->SetActive(true);
  if (auto content = collector->Get("Text_Content")) {
    if (auto label = content->GetComponent<Text>()) label->SetTextUtf8(str);
  }
  if (auto retry = collector->Get("Button_Retry")) {
    if (auto button = retry->GetComponent<Button>()) {
      // The same box serves all warnings. Without this, one press after three warnings would call
      // Start three times.
      button->OnClick().RemoveAllListeners();
      // The listener is stored in a button that belongs to the box; a strong pointer in it would
      // let the box keep itself alive.
      std::weak_ptr<SceneObject> weakBox = box;
      button->OnClick().AddListener([this, weakBox] {
        if (auto shown = weakBox.lock()) shown->SetActive(false);
        // Runs the whole sequence again, version check included, so a retry picks up a release
        // published in the meantime.
        Start();
      });
    }
  }
}

// The detail goes to the log and the short text to the player. This does not stop the caller,
// which has to return by itself afterwards.
void UpdateDllManager::Fail(const std::string& error, const std::string& text) {
  Log::Error(OutsideText(error, 1000));
  ShowWarningUI(text);
}
