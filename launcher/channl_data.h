#pragma once
// ChannlData: one channel's record in the channel settings asset
// ("Config/ChannlSetting", see channl_setting.h).
//
// JSON form, every field optional (a missing field keeps the default below):
//
//   {"Channl": 100, "ResServerUrl": "http://127.0.0.1:8000", "StreamAssetPath": "",
//    "BuildMacro": "", "ServerCtrl": "", "UseSDK": true, "ModulePublicKey": "",
//    "AllowUnsignedModules": false}
//
// "Channl" is a number or a ChannlEnum member name ("AndLocal").
// "ModulePublicKey" is the Ed25519 public key (64 hex digits) that signs this
// channel's hot-update module. A channel without one cannot tell a module
// from its server from anyone else's: it downloads and runs none (the
// packaged module runs), unless "AllowUnsignedModules" is true — for a
// development channel, with one warning per start.
// "DownloadMinBytesPerSecond" (default 1024, 0: no limit) and
// "DownloadLowSpeedSeconds" (default 30): a module download that averages
// less than that speed over that many seconds ends as a connection error
// naming the request; a partial module is kept and resumed by the retry.
// "ResourceCheckSeconds" (default 300, 0: once per start): how often a
// running shell looks for new resources (resource_update.h).

#include <cstdint>
#include <string>

#include <string_view>

#include "launcher/channl_enum.h"

class SettingsReader;

struct ChannlData {
  ChannlEnum Channl = static_cast<ChannlEnum>(0);
  std::string ResServerUrl;     // base URL of the resource server, no trailing "/"
  std::string StreamAssetPath;  // kept for the module; the shell does not read it
  std::string BuildMacro;       // the same
  std::string ServerCtrl;       // the same
  bool UseSDK = true;           // the same
  std::string ModulePublicKey;  // hex Ed25519 key; empty: see AllowUnsignedModules
  bool AllowUnsignedModules = false;  // without a key: run downloaded modules unverified
  std::int32_t DownloadMinBytesPerSecond = 1024;  // 0: no low-speed limit
  std::int32_t DownloadLowSpeedSeconds = 30;
  std::int32_t ResourceCheckSeconds = 300;  // between resource checks; 0: once per start

  // Reads one record (an entry of "ChannlList", see channl_setting.h). Throws
  // SettingsError naming the file, the field and the value when a field has
  // the wrong JSON type, "Channl" names no member, or the key is not 64 hex
  // digits.
  [[nodiscard]] static ChannlData Read(const SettingsReader& record);
};

// Reads `key` as a channel given as a number or a member name into `out`;
// false when absent. Throws SettingsError for anything else.
bool ReadChannl(const SettingsReader& record, std::string_view key, ChannlEnum& out);
