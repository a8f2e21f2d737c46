/*
 * Reads one channel record and rejects values outside the accepted forms and limits.
 * ChannlData::Read starts from the defaults, overwrites the fields that are present, then checks
 * the key and the numeric limits; a bad field ends the read through Fail, which throws. ReadChannl
 * also serves the settings asset, for its current channel.
 */
#include "launcher/channl_data.h"

#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/settings_reader.h"

namespace {

// 64 digits are the 32 bytes of an Ed25519 public key; either letter case is accepted.
bool IsHexKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

bool ReadChannl(const SettingsReader& record, std::string_view key, ChannlEnum& out) {
  const nlohmann::json* value = record.Value(key);
  if (!value) return false;
  if (value->is_number_integer()) {
    // Taken as 64 bits first, so 3000000000 is refused by the check instead of wrapping to a
    // negative channel.
    auto n = value->get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
      record.Fail(key, "is out of the 32-bit range: " + value->dump());
    out = static_cast<ChannlEnum>(static_cast<std::int32_t>(n));
    return true;
  }
  if (value->is_string()) {
    // Digits in quotes are looked up as a name, so "100" is refused though 100 is accepted.
    if (auto member = ChannlEnumFromName(value->get<std::string>())) {
      out = *member;
      return true;
    }
    record.Fail(key, "names no channel: " + value->dump());
  }
  // Fail must throw: no value is returned after it.
  record.Fail(key, "must be a channel number or name, not " + value->dump());
}

ChannlData ChannlData::Read(const SettingsReader& record) {
  record.RequireObject();
  ChannlData data;
  ReadChannl(record, "Channl", data.Channl);
  record.Read("ResServerUrl", data.ResServerUrl);
  record.Read("StreamAssetPath", data.StreamAssetPath);
  record.Read("BuildMacro", data.BuildMacro);
  record.Read("ServerCtrl", data.ServerCtrl);
  record.Read("UseSDK", data.UseSDK);
  record.Read("ModulePublicKey", data.ModulePublicKey);
  // An empty key passes here; whether a downloaded module may then run is decided when it is
  // loaded.
  if (!data.ModulePublicKey.empty() && !IsHexKey(data.ModulePublicKey))
    record.Fail("ModulePublicKey", "must be 64 hex digits (an Ed25519 public key), not \"" + data.ModulePublicKey + "\"");
  record.Read("AllowUnsignedModules", data.AllowUnsignedModules);
  record.Read("DownloadMinBytesPerSecond", data.DownloadMinBytesPerSecond);
  record.Read("DownloadLowSpeedSeconds", data.DownloadLowSpeedSeconds);
  record.Read("ResourceCheckSeconds", data.ResourceCheckSeconds);
  if (data.ResourceCheckSeconds < 0)
    record.Fail("ResourceCheckSeconds",
                "must be 0 (once per start) or more, not " + std::to_string(data.ResourceCheckSeconds));
  if (data.DownloadMinBytesPerSecond < 0)
    record.Fail("DownloadMinBytesPerSecond",
                "must be 0 (no limit) or more, not " + std::to_string(data.DownloadMinBytesPerSecond));
  if (data.DownloadLowSpeedSeconds <= 0)
    record.Fail("DownloadLowSpeedSeconds", "must be 1 or more, not " + std::to_string(data.DownloadLowSpeedSeconds));
  return data;
}
