#pragma once
// NetWorkConfig: the build's channel and the addresses derived from it.
//
//   NetWorkConfig::ServerVersionUrl();   // "<ResServerUrl>/Android/version.txt"
//   NetWorkConfig::ChannlSetting();      // the selected ChannlData record
//
// The first use of any member loads the channel settings asset
// "Config/ChannlSetting" (channl_setting.h), selects the record whose Channl
// is the asset's CurrChannl (the last such record; the first record when none
// matches), logs
//   "m_ChannlSetting<count>", "m_ChannlData:<ResServerUrl>", "m_ChannlData:<channel name>"
// and composes the strings below from that record, BaseDefine::PlatformName
// and PathHelper::AppHotfixResPath() as they are at that moment. They are not
// recomputed later in the run. Every composition is plain concatenation.
//
// A missing asset or an empty ChannlList throws std::runtime_error naming the
// asset; nothing is initialised then and the next use tries again.
//
// Threads: main thread only; the values live for the whole run.

#include <memory>
#include <optional>
#include <string>

#include "launcher/channl_data.h"

class ChannlSetting;

class NetWorkConfig {
 public:
  // The instance holds no state; it exists so the module can hold one.
  [[nodiscard]] static NetWorkConfig& Instance();

  // The selected record (not the asset, despite the name). Loads and selects
  // on first use, and again when the engine has unloaded the asset.
  [[nodiscard]] static const ChannlData& ChannlSetting();

  // The "referer" header of every launcher request: the asset's "Referer"
  // (13 lowercase ASCII letters, default ChannlSetting::kDefaultReferer).
  [[nodiscard]] static const std::string& Referer();
  [[nodiscard]] static const std::string& ManifestName();        // "StreamingAssets"
  [[nodiscard]] static const std::string& ServerVersionUrl();    // ResServerUrl + "/" + PlatformName + "/version.txt"
  [[nodiscard]] static const std::string& LocalManifestPath();   // AppHotfixResPath + "/" + ManifestName
  [[nodiscard]] static const std::string& OnlineManifestPath();  // ResServerUrl + "/" + PlatformName + "/" + ManifestName
  [[nodiscard]] static const std::string& OnlineResPath();       // ResServerUrl + "/" + PlatformName
  [[nodiscard]] static const std::string& LocalResPath();        // AppHotfixResPath

 private:
  NetWorkConfig() = default;
  friend void ResetLauncherForTests();

  struct Values;
  static Values& Initialised();
  // The composed values; empty until an initialisation got through.
  static std::optional<Values>& CachedValues();
  // Back to no asset, no record and no values (ResetLauncherForTests).
  static void Forget();
  static const ChannlData& SelectChannl();

  static const char* const m_ChannlSettingPath;
  static std::shared_ptr<::ChannlSetting> m_ChannlSetting;
  static ChannlData m_ChannlData;
};
