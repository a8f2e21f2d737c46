#include "launcher/update_dll_manager.h"

#include <fcntl.h>   // Required for: open
#include <unistd.h>  // Required for: write, fsync, close, unlink

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "engine/application.h"
#include "engine/ui/button.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"
#include "engine/web_request.h"
#include "launcher/app.h"
#include "launcher/base_define.h"
#include "launcher/local_file.h"
#include "launcher/module_signature.h"
#include "launcher/net_work_config.h"
#include "launcher/path_helper.h"
#include "launcher/reference_collector.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMessageBoxPath = "App/Canvas/Root_0/UILaunch/UICommon_MessageBox";

constexpr const char* kVersionFailedText = "获取服务器版本失败，请检查网络连接！";
constexpr const char* kUpdatingText = "版本更新中请稍后重试！";
constexpr const char* kManualUpdateText = "当前版本不是最新版本，请手动下载最新版本！";
constexpr const char* kDownloadFailedText = "获取服务器信息失败，请检查网络连接！";
// Texts of the cases the check reports on its own account.
constexpr const char* kBadVersionText = "版本信息错误，请稍后重试！";
constexpr const char* kWriteFailedText = "文件写入失败，请检查存储空间后重试！";
constexpr const char* kSignatureFailedText = "游戏模块校验失败，请稍后重试！";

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
  if (onComplate) onActionComplate = std::move(onComplate);
  try {
    CreateFolder(PathHelper::AppHotfixResPath());
    CreateFolder(PathHelper::LocalFilePath());
  } catch (const std::exception& e) {
    Fail(e.what(), kWriteFailedText);
    return;
  }
  CheckVersion([this](bool needUpdate) {
    if (needUpdate) {
      HostApp().StartTask(DownloadDll([this] {
        try {
          UpdateLocalDllVersion();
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

void UpdateDllManager::CheckVersion(std::function<void(bool)> onComplate) {
  Log::Info("CheckVersion");
  HostApp().StartTask(progress(std::move(onComplate)));
}

FrameTask UpdateDllManager::progress(std::function<void(bool)> onComplate) {
  const std::string& url = NetWorkConfig::ServerVersionUrl();
  Log::Info("CheckVersion ++" + url);
  auto req = RefererGet(url);
  co_await req->Send();
  Log::Info("CheckVersion ++111");
  if (req->Result() == WebRequestResult::ProtocolError || req->Result() == WebRequestResult::ConnectionError) {
    Log::Info("获取服务器版本失败：" + url + "+++errorcode_" + req->Error());
    req->Dispose();
    ShowWarningUI(kVersionFailedText);
    co_return;
  }
  Log::Info("CheckVersion ++222");
  const std::string serverText = req->Text();
  req->Dispose();

  // What the device's module is taken to be; a text that does not parse stops
  // the check with the box rather than deciding on a guess.
  std::string localText;
  try {
    localText = ReadLocalVersion();
  } catch (const std::exception& e) {
    Fail(e.what(), kWriteFailedText);
    co_return;
  }
  std::optional<Version> local, shell;
  std::string parseError;
  try {
    local = Version::Parse(localText);
    shell = Version::Parse(Application::Version());
  } catch (const std::exception& e) {
    parseError = (local ? "the shell's own version: " : "local version file " + LocalVersionFile() + ": ") + std::string(e.what());
  }
  if (!parseError.empty()) {
    Fail(parseError, kBadVersionText);
    co_return;
  }
  curVersion = *local;
  if (shell->Major() != curVersion.Major() || shell->Minor() != curVersion.Minor()) {
    Log::Info("壳版本高于缓存版本");
    curVersion = *shell;
  }
  Log::Info("CheckVersion ++333");
  if (serverText.empty()) {
    Log::Info("版本更新中请稍后重试");
    ShowWarningUI(kUpdatingText);
    co_return;
  }
  try {
    onlineVersion = Version::Parse(serverText);
  } catch (const std::exception& e) {
    parseError = "server version " + url + ": " + e.what();
  }
  if (!parseError.empty()) {
    Fail(parseError, kBadVersionText);
    co_return;
  }
  Log::Info("CheckVersion ++444");
  if (onlineVersion.Major() > curVersion.Major() ||
      (onlineVersion.Major() == curVersion.Major() && onlineVersion.Minor() > curVersion.Minor())) {
    Log::InfoFormat("当前版本不是最新版本({0}),请及时更新到最新版本({1})", curVersion.ToString(), onlineVersion.ToString());
    ShowWarningUI(kManualUpdateText);
    co_return;
  }
  Log::Info("CheckVersion ++555");
  if (onlineVersion.Major() == curVersion.Major() && onlineVersion.Minor() == curVersion.Minor() &&
      onlineVersion.Revision() > curVersion.Revision()) {
    Log::Info("Dll需要更新");
    IsNeedDllUpdate = true;
  }
  Log::Info("Dll版本检测完成!");
  if (onComplate) onComplate(IsNeedDllUpdate);
  co_await NextFrame{};
}

FrameTask UpdateDllManager::DownloadDll(std::function<void()> onComplete) {
  for (const char* entry : {kModuleEntry, "/Hotfix.pdb"}) {
    const bool isModule = std::strcmp(entry, kModuleEntry) == 0;
    const ChannlData& channl = NetWorkConfig::ChannlSetting();
    const std::string url = channl.ResServerUrl + "/" + BaseDefine::PlatformName + entry;
    Log::Info("== Test 6. path=" + url);
    auto req = RefererGet(url);
    co_await req->Send();
    Log::Info("== Test 7. req.result=" + std::string(ToString(req->Result())));
    if (req->Result() == WebRequestResult::ConnectionError) {
      Log::InfoFormat("获取{0}失败：{1}", url, req->Error());
      req->Dispose();
      ShowWarningUI(kDownloadFailedText);
      co_return;
    }
    // A body the request could not take whole is never written: it would be
    // a truncated file in place of a good one.
    const bool bodyTaken = req->ResponseCode() == 200 && req->Result() != WebRequestResult::DataProcessingError;
    if (bodyTaken) {
      const std::vector<std::uint8_t>& bytes = req->Bytes();
      const std::string localPath = PathHelper::AppHotfixResPath() + entry;

      std::vector<std::uint8_t> signature;
      if (isModule && !channl.ModulePublicKey.empty()) {
        const std::string sigUrl = url + ".sig";
        auto sigReq = RefererGet(sigUrl);
        co_await sigReq->Send();
        if (sigReq->Result() == WebRequestResult::ConnectionError) {
          Log::InfoFormat("获取{0}失败：{1}", sigUrl, sigReq->Error());
          sigReq->Dispose();
          req->Dispose();
          ShowWarningUI(kDownloadFailedText);
          co_return;
        }
        const bool sigTaken = sigReq->ResponseCode() == 200 && sigReq->Result() == WebRequestResult::Success;
        if (sigTaken) signature = sigReq->Bytes();
        const int sigCode = sigReq->ResponseCode();
        sigReq->Dispose();
        std::string refusal;
        if (!sigTaken)
          refusal = "module signature " + sigUrl + " not obtained (response code " + std::to_string(sigCode) +
                    "); " + url + " is not written";
        else if (!ModuleSignature::Verify(bytes, signature, channl.ModulePublicKey))
          refusal = "module " + url + " does not match its signature " + sigUrl + "; it is not written";
        if (!refusal.empty()) {
          req->Dispose();
          Fail(refusal, kSignatureFailedText);
          co_return;
        }
      }

      Log::Info("== Test 9. downloadPath=" + localPath);
      std::string writeError;
      try {
        // The signature goes first: an interruption between the two leaves a
        // pair that does not verify (and is fetched again), never a module
        // without its signature.
        if (!signature.empty()) writeFile(localPath + ".sig", signature);
        writeFile(localPath, bytes);
      } catch (const std::exception& e) {
        writeError = e.what();
      }
      if (!writeError.empty()) {
        req->Dispose();
        Fail(writeError, kWriteFailedText);
        co_return;
      }
      Log::InfoFormat("写入:{0} 成功 -> {1} | len =[{2}]", url, localPath, bytes.size());
    }
    Log::Info("== Test 8. req.responseCode=" + std::to_string(req->ResponseCode()));
    if (isModule && !bodyTaken) {
      // Without the new module nothing may count as updated: the version file
      // stays, so the next check downloads again.
      Log::InfoFormat("获取{0}失败：{1}", url,
                      "response code " + std::to_string(req->ResponseCode()) +
                          (req->Error().empty() ? std::string() : " " + req->Error()));
      req->Dispose();
      ShowWarningUI(kDownloadFailedText);
      co_return;
    }
    req->Dispose();
    co_await EndOfFrame{};
  }
  Log::Info("== Test 10.");
  Log::Info("Dll更新完成");
  if (onComplete) onComplete();
}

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

void UpdateDllManager::writeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  if (const fs::path target(path); target.has_parent_path()) CreateFolder(target.parent_path().string());
  // Written beside the target, flushed to disk and renamed over it: the old
  // file stays whole until the new one is complete.
  const std::string temp = path + ".download";
  auto fail = [&](const std::string& what, int error) {
    ::unlink(temp.c_str());
    throw std::runtime_error(what + ": " + std::strerror(error));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail("cannot write " + temp, error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot write " + temp, error);
  }
  if (::close(fd) != 0) fail("cannot write " + temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace " + path, errno);
}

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
      button->OnClick().RemoveAllListeners();
      std::weak_ptr<SceneObject> weakBox = box;
      button->OnClick().AddListener([this, weakBox] {
        if (auto shown = weakBox.lock()) shown->SetActive(false);
        Start();
      });
    }
  }
}

void UpdateDllManager::Fail(const std::string& error, const std::string& text) {
  Log::Error(error);
  ShowWarningUI(text);
}
