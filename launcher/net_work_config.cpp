/*
 * Loads the channel settings, picks one record and composes the launcher's addresses from it. The
 * string accessors go through Initialised, which calls SelectChannl until one initialisation
 * succeeds and then serves the cached Values. The record can change later than the strings:
 * ChannlSetting selects again once the engine has unloaded the asset, while the composed strings
 * stay as they were.
 */
#include "launcher/net_work_config.h"

#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/resources.h"
#include "launcher/base_define.h"
#include "launcher/channl_setting.h"
#include "launcher/path_helper.h"

struct NetWorkConfig::Values {
  std::string Referer;
  std::string ManifestName;
  std::string ServerVersionUrl;
  std::string LocalManifestPath;
  std::string OnlineManifestPath;
  std::string OnlineResPath;
  std::string LocalResPath;
};

const char* const NetWorkConfig::m_ChannlSettingPath = "Config/ChannlSetting";
std::shared_ptr<ChannlSetting> NetWorkConfig::m_ChannlSetting;
ChannlData NetWorkConfig::m_ChannlData;


// If Initialised throws, the static stays uninitialised and the next call runs the lambda again.
NetWorkConfig& NetWorkConfig::Instance() {
  static NetWorkConfig* instance = [] {
    Initialised();
    return new NetWorkConfig();  // never released: lives for the whole run
  }();
  return *instance;
}

const ChannlData& NetWorkConfig::ChannlSetting() {
  Initialised();
  return SelectChannl();
}

const ChannlData& NetWorkConfig::SelectChannl() {
  // A live m_ChannlSetting also serves as the sign that m_ChannlData is filled, so the two must
  // change together.
  if (m_ChannlSetting && m_ChannlSetting->IsAlive()) return m_ChannlData;
  // The :: names the asset class; inside NetWorkConfig the plain name means the static method.
  auto asset = Engine::Current().Res().LoadAsset<::ChannlSetting>(m_ChannlSettingPath);
  if (!asset) throw std::runtime_error(std::string("channel settings asset \"") + m_ChannlSettingPath + "\" not found");
  m_ChannlSetting = asset;
  Log::Info("m_ChannlSetting" + std::to_string(asset->ChannlList.size()));
  const ChannlData* selected = nullptr;
  for (const ChannlData& record : asset->ChannlList)
    if (record.Channl == asset->CurrChannl) selected = &record;
  if (selected == nullptr && !asset->ChannlList.empty()) selected = &asset->ChannlList.front();
  if (selected == nullptr) {
    // The asset was stored above and may still be alive, so keeping it would let the next call
    // return a blank or outdated m_ChannlData instead of throwing again.
    m_ChannlSetting.reset();
    throw std::runtime_error(std::string("channel settings asset \"") + m_ChannlSettingPath +
                             "\" has an empty ChannlList; no channel can be selected");
  }
  // Copied, so references handed to callers stay valid when the asset is unloaded.
  m_ChannlData = *selected;
  Log::Info("m_ChannlData:" + m_ChannlData.ResServerUrl);
  Log::Info("m_ChannlData:" + ChannlEnumName(m_ChannlData.Channl));
  return m_ChannlData;
}

std::optional<NetWorkConfig::Values>& NetWorkConfig::CachedValues() {
  static std::optional<Values> values;
  return values;
}

// References handed out by the string accessors dangle after this, since they point into the
// cached Values.
void NetWorkConfig::Forget() {
  CachedValues().reset();
  m_ChannlSetting.reset();
  m_ChannlData = ChannlData();
}

NetWorkConfig::Values& NetWorkConfig::Initialised() {
  // Set by the first use that gets through the whole initialisation and never
  // replaced; a failed one leaves it empty, so the next use tries again.
  std::optional<Values>& values = CachedValues();
  if (values) return *values;
  Values v;
  v.ManifestName = "StreamingAssets";
  const ChannlData& record = SelectChannl();
  v.Referer = m_ChannlSetting->Referer;
  const std::string& base = record.ResServerUrl;
  const std::string& platform = BaseDefine::PlatformName;
  const std::string hotfix = PathHelper::AppHotfixResPath();
  v.ServerVersionUrl = base + "/" + platform + "/version.txt";
  // AppHotfixResPath already ends in a slash, so on a phone with persistent folder P this is
  // P/game//StreamingAssets; code that compares paths as text must expect the double slash.
  v.LocalManifestPath = hotfix + "/" + v.ManifestName;
  v.OnlineManifestPath = base + "/" + platform + "/" + v.ManifestName;
  v.OnlineResPath = base + "/" + platform;
  v.LocalResPath = hotfix;
  values = std::move(v);
  return *values;
}


const std::string& NetWorkConfig::Referer() { return Initialised().Referer; }
const std::string& NetWorkConfig::ManifestName() { return Initialised().ManifestName; }
const std::string& NetWorkConfig::ServerVersionUrl() { return Initialised().ServerVersionUrl; }
const std::string& NetWorkConfig::LocalManifestPath() { return Initialised().LocalManifestPath; }
const std::string& NetWorkConfig::OnlineManifestPath() { return Initialised().OnlineManifestPath; }
const std::string& NetWorkConfig::OnlineResPath() { return Initialised().OnlineResPath; }
const std::string& NetWorkConfig::LocalResPath() { return Initialised().LocalResPath; }
