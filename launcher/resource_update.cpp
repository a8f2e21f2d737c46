/*
 * Keeps downloaded resource files in the data folder's res/ in step with the published release.
 * Begin starts Poll, which starts a CheckOnce task per round and sleeps in between; CheckOnce goes
 * from the version text to that revision's manifest and then to its resources one at a time. A
 * file has to pass size, hash and, where the channel has a key, signature before it is written.
 * m_Held, m_Refused and m_Warned carry results from one round to the next, so an unchanged release
 * costs no resource download and a refused file is not fetched again.
 */
#include "launcher/resource_update.h"

#include <filesystem>
#include <stdexcept>

#include "core/log.h"
#include "engine/application.h"
#include "engine/web_request.h"
#include "launcher/app.h"
#include "launcher/local_file.h"
#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "launcher/net_work_config.h"
#include "launcher/outside_text.h"
#include "launcher/release_manifest.h"
#include "launcher/update_dll_manager.h"
#include "launcher/version.h"

namespace {

// 67,108,864 bytes, held in memory while a resource is checked. CheckOnce caps the body limit at
// this even when the manifest states a larger size.
constexpr std::size_t kMaxResourceBytes = std::size_t{64} << 20;

std::string Folder() { return Application::PersistentDataPath() + "/res/"; }

std::shared_ptr<WebRequest> RefererGet(const std::string& url, std::size_t maxBytes) {
  auto req = WebRequest::Get(url);
  req->SetRequestHeader("referer", NetWorkConfig::Referer());
  req->SetMaxBodyBytes(maxBytes);
  return req;
}

}  // namespace

ResourceUpdate& ResourceUpdate::Instance() {
  static ResourceUpdate* instance = new ResourceUpdate();  // lives for the whole run
  return *instance;
}

std::string ResourceUpdate::PathOf(std::string_view name) {
  // The name is checked before it is joined to the folder. The error_code overload below makes a
  // file system error read as "no copy" instead of throwing.
  if (!ReleaseManifest::IsSafeName(name)) return {};
  const std::string path = Folder() + std::string(name);
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void ResourceUpdate::Begin() {
  // m_Begun stays false on both early returns, so a call made too early does not use up the single
  // start.
  if (m_Begun || UpdateDllManager::Instance().ServerRevision().empty()) return;
  auto app = App::Instance();
  if (!app) return;
  m_Begun = true;
  app->StartTask(Poll());
}

FrameTask ResourceUpdate::Poll() {
  std::string known = UpdateDllManager::Instance().ServerRevision();
  for (;;) {
    auto app = App::Instance();
    if (!app) co_return;
    app->StartTask(CheckOnce(std::move(known)));
    // The string was moved from, so its content is unspecified until it is cleared. Empty makes
    // the later rounds ask version.txt again.
    known.clear();
    const int seconds = NetWorkConfig::ChannlSetting().ResourceCheckSeconds;
    if (seconds <= 0) co_return;
    co_await WaitForSeconds{static_cast<double>(seconds)};
  }
}

FrameTask ResourceUpdate::CheckOnce(std::string revision) {
  const ChannlData& channl = NetWorkConfig::ChannlSetting();
  if (channl.ModulePublicKey.empty() && !channl.AllowUnsignedModules) co_return;  // nothing from the server is trusted
  const std::string base = NetWorkConfig::OnlineResPath();
  // The start-up check has read this revision's manifest and said what is
  // wrong with it, if anything: one warning per manifest.
  const bool reportedAtStart = !revision.empty();
  if (revision.empty()) {
    auto versionReq = RefererGet(NetWorkConfig::ServerVersionUrl(), 1024);
    co_await versionReq->Send();
    try {
      // The server's text gets into the manifest URL only after Parse has accepted it, and as the
      // parsed version's own text.
      if (versionReq->Result() == WebRequestResult::Success && versionReq->ResponseCode() == 200)
        revision = Version::Parse(versionReq->Text()).ToString();
    } catch (const std::exception&) {
    }
    versionReq->Dispose();
  }
  if (revision.empty()) co_return;  // unreachable or updating: the next check tries again

  const std::string manifestUrl = base + "/releases/" + revision + "/manifest.json";
  auto manifestReq = RefererGet(manifestUrl, 1 << 20);
  co_await manifestReq->Send();
  std::optional<ReleaseManifest> manifest;
  if (manifestReq->Result() == WebRequestResult::Success && manifestReq->ResponseCode() == 200) {
    try {
      manifest = ReleaseManifest::Parse(manifestReq->Text());
    } catch (const std::exception& e) {
      if (!reportedAtStart && m_Warned.insert(manifestUrl).second)
        Log::Warning("the release manifest " + manifestUrl + " is not used for resources: " + OutsideText(e.what(), 400));
    }
  }
  manifestReq->Dispose();
  if (!manifest) co_return;

  for (const ReleaseManifest::Resource& resource : manifest->Resources) {
    const std::string local = Folder() + resource.Name;
    // The copy on disk is hashed once per run and name. A missing or unreadable copy is held as an
    // empty hash, which differs from a real SHA-256 and so leads to a download.
    if (!m_Held.count(resource.Name)) {
      try {
        std::error_code ec;
        m_Held[resource.Name] = std::filesystem::is_regular_file(local, ec) ? ModulePatch::Sha256OfFile(local) : std::string();
      } catch (const std::exception&) {
        m_Held[resource.Name].clear();
      }
    }
    const std::string url = base + "/" + resource.Data.Path;
    // The refusal key joins URL and hash, so another file published under the same URL gets a new
    // try.
    if (m_Held[resource.Name] == resource.Data.Sha256 || m_Refused.count(url + " " + resource.Data.Sha256)) continue;
    // One byte above the stated size, 1001 for a resource of 1000, so that the limit leaves room
    // for the whole file.
    auto req = RefererGet(url, static_cast<std::size_t>(std::min<std::uint64_t>(resource.Data.Size + 1, kMaxResourceBytes)));
    co_await req->Send();
    std::string refusal;
    std::vector<std::uint8_t> bytes;
    if (req->Result() != WebRequestResult::Success || req->ResponseCode() != 200)
      refusal = std::string(ToString(req->Result())) + ", response code " + std::to_string(req->ResponseCode());
    else
      bytes = req->Bytes();
    req->Dispose();
    // An empty refusal means "good so far": the later steps, the write included, run only while it
    // is empty.
    if (refusal.empty() && (bytes.size() != resource.Data.Size || ModulePatch::Sha256(bytes) != resource.Data.Sha256))
      refusal = "it is not the file the manifest describes";
    if (refusal.empty() && !channl.ModulePublicKey.empty()) {
      if (!resource.Signature) {
        refusal = "the manifest gives it no signature";
      } else {
        const std::string sigUrl = base + "/" + resource.Signature->Path;
        auto sigReq = RefererGet(sigUrl, 1024);
        co_await sigReq->Send();
        const bool ok = sigReq->Result() == WebRequestResult::Success && sigReq->ResponseCode() == 200 &&
                        ModuleSignature::Verify(bytes, sigReq->Bytes(), channl.ModulePublicKey);
        sigReq->Dispose();
        if (!ok) refusal = "it does not match its signature " + sigUrl;
      }
    }
    if (refusal.empty()) {
      try {
        WriteLocalFile(local, bytes);
      } catch (const std::exception& e) {
        refusal = e.what();
      }
    }
    if (!refusal.empty()) {
      Log::Warning("resource " + resource.Name + " from " + url + " is not used (" + OutsideText(refusal, 400) + "); the copy held stays");
      m_Refused.insert(url + " " + resource.Data.Sha256);  // once per published file, not at every check
      continue;
    }
    // The hash is recorded after the write and before the listeners run, so a failed write keeps
    // the old hash and a listener that calls PathOf finds the new file.
    m_Held[resource.Name] = resource.Data.Sha256;
    Log::Info("resource " + resource.Name + " updated to revision " + manifest->Revision + " (" + std::to_string(bytes.size()) +
              " bytes) in " + local);
    m_Changed.Invoke(resource.Name);
  }
}
